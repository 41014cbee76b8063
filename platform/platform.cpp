// Platform base library.
