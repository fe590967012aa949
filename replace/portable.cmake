# NIRUReplace's portable pieces, no Windows header: the dictionary engine
# (reader, escapes and replacement), the UTF-8 dictionary source, the joining of a dictionary name to
# the dictionary folder, and the folder setting's key in a settings store.
niru_portable_library(niru_replace_portable
  SOURCES
    dictionary.cpp
    dictionary_utf8.cpp
    dictionary_path.cpp
    dictionary_folder.cpp
  LIBS niru_support_portable)
