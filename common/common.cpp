// The common library.
