// Support library: filled in by its modules.
