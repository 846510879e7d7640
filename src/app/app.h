#pragma once

#include <functional>
#include <memory>

namespace reelhome {

class MainWindow;

// Creates the Qt application, shows the main window and runs the event loop.
// Returns the loop's result (0 after the window closed), or 1 with the
// reason on standard error when the window cannot be built.
int run(int& argc, char** argv);

// `run` with the window's construction supplied by the caller, so a failed
// start can be exercised without breaking a real service.
int run_with(int& argc, char** argv, const std::function<std::unique_ptr<MainWindow>()>& make_window);

}  // namespace reelhome
