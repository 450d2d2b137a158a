# Holds a document to the tree: every path it writes, in backticks (a word with a "/", such as
# `src/doslayer/posix/`) or in a drawing (a word that starts with src/ or tests/), must exist in the
# sources, so that the document cannot name a folder that has gone. A placeholder such as
# `src/doslayer/<host>/` names no path.
# -DSOURCE_DIR=the sources -DDOCUMENT=the document, from the sources
cmake_minimum_required(VERSION 3.25)

file(READ ${SOURCE_DIR}/${DOCUMENT} text)
string(REGEX MATCHALL "`[^`\n]+`" quoted "${text}")
string(REGEX MATCHALL "(src|tests)/[A-Za-z0-9_./-]*" drawn "${text}")
set(paths "")
foreach(word ${quoted})
  string(REGEX REPLACE "^`(.*)`$" "\\1" path "${word}")
  if(path MATCHES "^[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*$")
    list(APPEND paths ${path})
  endif()
endforeach()
foreach(path ${drawn})
  # A path that ends a sentence.
  string(REGEX REPLACE "[.,]$" "" path "${path}")
  list(APPEND paths ${path})
endforeach()
list(REMOVE_DUPLICATES paths)

set(checked 0)
set(missing "")
foreach(path ${paths})
  math(EXPR checked "${checked} + 1")
  if(NOT EXISTS ${SOURCE_DIR}/${path})
    list(APPEND missing ${path})
  elseif(path MATCHES "/$" AND NOT IS_DIRECTORY ${SOURCE_DIR}/${path})
    list(APPEND missing "${path} (not a folder)")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "${DOCUMENT} names no path")
endif()
if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "${DOCUMENT} names what the sources lack:\n  ${missing}")
endif()
message(STATUS "${DOCUMENT}: ${checked} paths, each in the sources")
