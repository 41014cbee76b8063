// BaseKit module.
