#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace ui {

// The top-level error report: an exception that escapes an event handler is
// shown in an error box with its message (caption: the application title),
// and the program goes on. Exceptions never cross Qt's event loop, so they
// are caught where Qt calls in: each handler is connected through Guarded,
// and THarnetApplication catches what a handler let through all the same.

// Shows the report for the exception being handled (call inside a catch).
void ReportCurrentException();
// The text the report shows for error.
std::string ReportTextOf(const std::exception& error);

// A program that cannot start says errorLine on its error output and shows
// text in an error box (caption: caption) through the UI hook: started from
// the desktop or at log-on it has no terminal, and would otherwise vanish
// without a word. Answers the program's exit status, 1.
int ReportStartFailure(const std::string& errorLine, const std::string& text,
                       const std::string& caption);

// Runs handler; an exception out of it is reported and goes no further.
void RunGuarded(const std::function<void()>& handler);

// handler wrapped so that an exception out of it is reported: for connect()
// and for every other place Qt calls into the suite's code.
// A handler that takes fewer arguments than the signal gives is called
// without them (clicked(bool) may run a handler that takes none).
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)](auto&&... arguments) mutable {
    try {
      if constexpr (std::is_invocable_v<Handler&, decltype(arguments)...>) {
        handler(std::forward<decltype(arguments)>(arguments)...);
      } else {
        handler();
      }
    } catch (...) {
      ReportCurrentException();
    }
  };
}

// The application object of the suite's programs: an exception that an
// event handler lets out is reported instead of ending the program.
class THarnetApplication : public QApplication {
 public:
  THarnetApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Reports an exception that reached QApplication::notify; what notify
// answers for the event then.
bool NotifyGuarded(const std::function<bool()>& deliver);

}  // namespace ui
