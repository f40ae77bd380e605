#pragma once

#include <QString>

#include "ui/TColor.h"

namespace kestrin {

// Labels and fields of the job wizard: white on the skin while enabled,
// grey once disabled, so that a page shows at a glance what its choice
// leaves out.
inline constexpr ui::TColor kDisabledGrey = 8421504;

// The area of the wizard's inner pages, below the header of the main page.
inline constexpr int kInnerWidth = 612;
inline constexpr int kInnerHeight = 318;

// The style sheet of the wizard's windows and their children.
QString WizardStyleSheet();

}  // namespace kestrin
