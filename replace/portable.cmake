# The dictionary engine: reader, escapes and replacement, no Windows header.
niru_portable_library(niru_replace_portable SOURCES dictionary.cpp LIBS niru_support_portable)
