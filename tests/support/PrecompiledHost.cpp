// Compiles nothing of its own: the target holds the precompiled header the tests reuse.
