// Object-file library core.
