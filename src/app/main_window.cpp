// The window lands with the application issue.
