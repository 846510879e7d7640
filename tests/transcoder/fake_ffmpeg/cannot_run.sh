#!/nonexistent/interpreter
# Executable, yet the system cannot run it: its interpreter is missing.
