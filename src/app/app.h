#pragma once

#include <functional>
#include <memory>

namespace reelhome {

class MainWindow;

using WindowFactory = std::function<std::unique_ptr<MainWindow>()>;

// The program: reads its command line (--help and --version print and end
// with 0; an unknown option ends with 2), hands a movie to the Reelhome
// window already open and ends with 0, or else creates the Qt application,
// shows the main window with the desktop front-ends of its core, chooses
// the movie it was given and runs the event loop. Returns what `run_with`
// does.
int run(int& argc, char** argv);
// `run` with the window's construction supplied by the caller, for tests
// that run the whole program without searching the real network.
int run_program(int& argc, char** argv, const WindowFactory& make_window);

// Creates the Qt application, shows the window `make_window` builds and
// runs the event loop: no command line, no desktop front-ends. Returns the
// loop's result (0 after the window closed), or 1 with the reason on
// standard error when the window cannot be built.
int run_with(int& argc, char** argv, const WindowFactory& make_window);

}  // namespace reelhome
