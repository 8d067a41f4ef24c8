// Compiled once to make the libraries' shared precompiled header.
