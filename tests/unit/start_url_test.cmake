# The LARKON_START_URL rule (cmake/start_url.cmake), one CTest test start_url.<name> per row: run
# in script mode as a user would, a good value passes and a bad one stops with its message.
# Included from tests/CMakeLists.txt in the host tier.

set(start_url_rule ${CMAKE_SOURCE_DIR}/cmake/start_url.cmake)
set(start_url_expect ${CMAKE_CURRENT_LIST_DIR}/start_url_expect.cmake)

# fault: what the message must say; empty for a value that is accepted. Values pass through the
# command line, where CMake drops trailing blanks: whatever is refused lies before the end.
function(start_url_case name value fault)
  add_test(NAME start_url.${name}
           COMMAND ${CMAKE_COMMAND} "-DVALUE=${value}" "-DFAULT=${fault}" -DRULE=${start_url_rule}
                   -P ${start_url_expect})
endfunction()

string(ASCII 9 tab)
string(ASCII 10 lineFeed)
string(ASCII 1 startOfHeading)
string(ASCII 127 delete)
set(unusableCharacter "it holds a quote, a blank or a control character")

start_url_case(placeholder "https://panel.larkon.example/" "")
start_url_case(one_label "https://panel/" "")
start_url_case(digits_and_hyphens "https://shop-1.a-b-c.example/" "")
start_url_case(punycode "https://xn--80aswg.xn--p1ai/" "")
start_url_case(empty "" "it is empty")
start_url_case(no_scheme "panel.larkon.example/" "it is not an absolute address")
start_url_case(http "http://panel.larkon.example/" "the scheme is \"http\", not https")
start_url_case(upper_case_scheme "HTTPS://panel.larkon.example/" "the scheme is \"HTTPS\", not https")
start_url_case(port "https://panel.larkon.example:8443/" "it gives a port")
start_url_case(empty_port "https://panel.larkon.example:/" "it gives a port")
start_url_case(user_info "https://user:secret@panel.larkon.example/" "it holds user info")
start_url_case(no_host "https:///" "it has no host name")
start_url_case(upper_case_host "https://Panel.larkon.example/"
               "the host name \"Panel.larkon.example\" is not in lower case")
start_url_case(international_host "https://магазин.рф/"
               "it holds a character outside ASCII (write an international host name in punycode, xn--...)")
start_url_case(underscore "https://my_shop.example/"
               "the host name \"my_shop.example\" holds a character other than a-z, 0-9, '-' and '.'")
start_url_case(backslash "https://panel.larkon.example\\/"
               "the host name \"panel.larkon.example\\\" holds a character other than a-z, 0-9, '-' and '.'")
start_url_case(ip_v6 "https://[::1]/" "it gives an IP address, not a host name")
start_url_case(double_dot "https://panel..example/" "the host name \"panel..example\" has an empty label")
start_url_case(leading_dot "https://.panel.example/" "the host name \".panel.example\" has an empty label")
start_url_case(trailing_dot "https://panel.example./" "the host name \"panel.example.\" has an empty label")
start_url_case(leading_hyphen "https://-panel.example/"
               "a label of the host name \"-panel.example\" starts or ends with '-'")
start_url_case(trailing_hyphen "https://panel-.example/"
               "a label of the host name \"panel-.example\" starts or ends with '-'")
start_url_case(query "https://panel.larkon.example/?shop=1" "it holds a query")
start_url_case(empty_query "https://panel.larkon.example?" "it holds a query")
start_url_case(fragment "https://panel.larkon.example/#top" "it holds a fragment")
start_url_case(fragment_with_question_mark "https://panel.larkon.example/#a?b" "it holds a fragment")
start_url_case(path "https://panel.larkon.example/shop/" "the path is \"/shop/\", not \"/\"")
start_url_case(no_path "https://panel.larkon.example" "the path is \"\", not \"/\"")
start_url_case(blank "https://panel larkon.example/" "${unusableCharacter}")
start_url_case(double_quote "https://panel.larkon.example/\"" "${unusableCharacter}")
start_url_case(single_quote "https://panel.larkon.example/'" "${unusableCharacter}")
start_url_case(tab "https://panel.larkon${tab}example/" "${unusableCharacter}")
start_url_case(line_feed "https://panel.larkon.example/${lineFeed}/" "${unusableCharacter}")
start_url_case(control_character "https://panel${startOfHeading}.example/" "${unusableCharacter}")
start_url_case(delete "https://panel${delete}.larkon.example/" "${unusableCharacter}")

# The configure step itself refuses a bad value (the build's own compilers, a throwaway folder).
add_test(NAME start_url.configure_stops
         COMMAND ${CMAKE_COMMAND} -DVALUE=https://panel.larkon.example:8443/ "-DFAULT=it gives a port"
                 -DSOURCE=${CMAKE_SOURCE_DIR} -DCONFIGURE_IN=${CMAKE_BINARY_DIR}/start_url_configure
                 "-DGENERATOR=${CMAKE_GENERATOR}" -DC_COMPILER=${CMAKE_C_COMPILER}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -P ${start_url_expect})
