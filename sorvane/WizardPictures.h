#pragma once

#include <QImage>
#include <array>

namespace sorvane {

// The start page's two pictures: the archive and the folder it goes back to.
QImage ArchivePicture();
QImage RestorePicture();

// The row status images, by status code: being restored, restored,
// warning, error. 20 by 20 pixels each.
const std::array<QImage, 4>& StatusImages();

}  // namespace sorvane
