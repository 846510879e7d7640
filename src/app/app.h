#pragma once

#include <functional>
#include <memory>

namespace reelhome {

class DesktopWindow;
class MainWindow;

using WindowFactory = std::function<std::unique_ptr<MainWindow>()>;
// The window as the desktop front-ends, the command line and later starts
// reach it; the program's own is a WindowLink. Tests wrap one to see what
// the window was handed.
using WindowLinkFactory = std::function<std::unique_ptr<DesktopWindow>(MainWindow&)>;

// The program: reads its command line (--help and --version print and end
// with 0; an unknown option or a folder without movies ends with 2), hands
// its movies to the Reelhome window already open and ends with 0, or else
// creates the Qt application, shows the main window with the desktop
// front-ends of its core, opens the movies it was given and runs the event
// loop. Returns what `run_with` does.
int run(int& argc, char** argv);
// `run` with the window's construction supplied by the caller, for tests
// that run the whole program without searching the real network; a
// `make_link` replaces the WindowLink the window is reached through.
int run_program(int& argc, char** argv, const WindowFactory& make_window, const WindowLinkFactory& make_link = {});

// Creates the Qt application, shows the window `make_window` builds and
// runs the event loop: no command line, no desktop front-ends. Returns the
// loop's result (0 after the window closed), or 1 with the reason on
// standard error when the window cannot be built.
int run_with(int& argc, char** argv, const WindowFactory& make_window);

}  // namespace reelhome
