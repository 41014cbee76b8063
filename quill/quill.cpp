// The Quill engine.
