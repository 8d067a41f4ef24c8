// Compiled once to make the test programs' shared precompiled header.
