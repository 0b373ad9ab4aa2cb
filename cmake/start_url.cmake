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
  # Byte by byte: CMake's regular expressions cannot name control characters.
  set(unusable "")
  string(HEX "${url}" hex)
  string(LENGTH "${hex}" hexLength)
  foreach(position RANGE 0 ${hexLength} 2)
    string(SUBSTRING "${hex}" ${position} 2 pair)
    if(pair STREQUAL "")
      break()
    endif()
    math(EXPR byte "0x${pair}")
    if(byte LESS_EQUAL 32 OR byte EQUAL 127 OR byte EQUAL 34 OR byte EQUAL 39)
      set(unusable "it holds a quote, a blank or a control character")
      break()
    elseif(byte GREATER 127)
      set(unusable "it holds a character outside ASCII (write an international host name in punycode, xn--...)")
      break()
    endif()
  endforeach()

  # "<scheme>://<authority><tail>", the authority ending where a path, query or fragment starts.
  set(authority "")
  set(tail "")
  string(FIND "${url}" "://" schemeEnd)
  if(NOT schemeEnd EQUAL -1)
    string(SUBSTRING "${url}" 0 ${schemeEnd} scheme)
    math(EXPR afterScheme "${schemeEnd} + 3")
    string(SUBSTRING "${url}" ${afterScheme} -1 rest)
    string(REGEX MATCH "^[^/?#]+" authority "${rest}")
    string(LENGTH "${authority}" authorityLength)
    string(SUBSTRING "${rest}" ${authorityLength} -1 tail)
  endif()

  if("${url}" STREQUAL "")
    set(fault "it is empty")
  elseif(NOT unusable STREQUAL "")
    set(fault "${unusable}")
  elseif(schemeEnd EQUAL -1)
    set(fault "it is not an absolute address")
  elseif(NOT scheme STREQUAL "https")
    set(fault "the scheme is \"${scheme}\", not https")
  elseif(authority MATCHES "@")
    set(fault "it holds user info")
  elseif(authority MATCHES "^\\[")
    set(fault "it gives an IP address, not a host name")
  elseif(authority MATCHES ":")
    set(fault "it gives a port")
  elseif(authority STREQUAL "")
    set(fault "it has no host name")
  elseif(authority MATCHES "[A-Z]")
    set(fault "the host name \"${authority}\" is not in lower case")
  elseif(NOT authority MATCHES "^[a-z0-9.-]+$")
    set(fault "the host name \"${authority}\" holds a character other than a-z, 0-9, '-' and '.'")
  elseif(authority MATCHES "^[.]|[.][.]|[.]$")
    set(fault "the host name \"${authority}\" has an empty label")
  elseif(authority MATCHES "(^|[.])-|-([.]|$)")
    set(fault "a label of the host name \"${authority}\" starts or ends with '-'")
  elseif(tail MATCHES "^[^?#]*[?]")
    set(fault "it holds a query")
  elseif(tail MATCHES "#")
    set(fault "it holds a fragment")
  elseif(NOT tail STREQUAL "/")
    set(fault "the path is \"${tail}\", not \"/\"")
  else()
    set(fault "")
  endif()
  set(${out} "${fault}" PARENT_SCOPE)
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
