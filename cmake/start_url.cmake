# The rule for LARKON_START_URL, the panel's start address compiled into the program: https, a
# lower-case ASCII host name (punycode for an international one), no port, user info, query or
# fragment, the path "/", and no quote, blank or control character. The value lands in a C++
# string literal and in the browser's first navigation, so a bad one stops the configure step.
#
#   include(cmake/start_url.cmake)                  from CMakeLists.txt
#   larkon_check_start_url("${LARKON_START_URL}")
#
#   cmake -D LARKON_START_URL=https://panel.myshop.ru/ -P cmake/start_url.cmake   from a shell

# Sets <out> to what is wrong with <url>, or to the empty text when nothing is.
function(larkon_start_url_fault url out)
  if("${url}" STREQUAL "")
    set(${out} "it is empty" PARENT_SCOPE)
    return()
  endif()
  # Byte by byte: CMake's regular expressions cannot name control characters.
  string(HEX "${url}" hex)
  string(LENGTH "${hex}" hexLength)
  foreach(position RANGE 0 ${hexLength} 2)
    string(SUBSTRING "${hex}" ${position} 2 pair)
    if(pair STREQUAL "")
      break()
    endif()
    math(EXPR byte "0x${pair}")
    if(byte LESS_EQUAL 32 OR byte EQUAL 127 OR byte EQUAL 34 OR byte EQUAL 39)
      set(${out} "it holds a quote, a blank or a control character" PARENT_SCOPE)
      return()
    endif()
    if(byte GREATER 127)
      set(${out} "it holds a character outside ASCII (write an international host name in punycode, xn--...)"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()

  string(FIND "${url}" "://" schemeEnd)
  if(schemeEnd EQUAL -1)
    set(${out} "it is not an absolute address" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${url}" 0 ${schemeEnd} scheme)
  if(NOT scheme STREQUAL "https")
    set(${out} "the scheme is \"${scheme}\", not https" PARENT_SCOPE)
    return()
  endif()

  math(EXPR afterScheme "${schemeEnd} + 3")
  string(SUBSTRING "${url}" ${afterScheme} -1 rest)
  string(REGEX MATCH "^[^/?#]+" authority "${rest}")
  string(LENGTH "${authority}" authorityLength)
  string(SUBSTRING "${rest}" ${authorityLength} -1 tail)
  if(authority MATCHES "@")
    set(${out} "it holds user info" PARENT_SCOPE)
  elseif(authority MATCHES "^\\[")
    set(${out} "it gives an IP address, not a host name" PARENT_SCOPE)
  elseif(authority MATCHES ":")
    set(${out} "it gives a port" PARENT_SCOPE)
  elseif(authority STREQUAL "")
    set(${out} "it has no host name" PARENT_SCOPE)
  elseif(authority MATCHES "[A-Z]")
    set(${out} "the host name \"${authority}\" is not in lower case" PARENT_SCOPE)
  elseif(NOT authority MATCHES "^[a-z0-9.-]+$")
    set(${out} "the host name \"${authority}\" holds a character other than a-z, 0-9, '-' and '.'"
        PARENT_SCOPE)
  elseif(authority MATCHES "^[.]|[.][.]|[.]$")
    set(${out} "the host name \"${authority}\" has an empty label" PARENT_SCOPE)
  elseif(authority MATCHES "(^|[.])-|-([.]|$)")
    set(${out} "a label of the host name \"${authority}\" starts or ends with '-'" PARENT_SCOPE)
  elseif(tail MATCHES "^[^?#]*[?]")
    set(${out} "it holds a query" PARENT_SCOPE)
  elseif(tail MATCHES "#")
    set(${out} "it holds a fragment" PARENT_SCOPE)
  elseif(NOT tail STREQUAL "/")
    set(${out} "the path is \"${tail}\", not \"/\"" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure step (or the script) with what is wrong.
function(larkon_check_start_url url)
  larkon_start_url_fault("${url}" fault)
  if(NOT fault STREQUAL "")
    message(FATAL_ERROR "LARKON_START_URL must be https://<host name>/ with a lower-case ASCII host "
                        "name and nothing more: ${fault}.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  larkon_check_start_url("${LARKON_START_URL}")
endif()
