# The test programs of every folder are built and run the same way; each folder's autotests/ calls these.

# Every test program and helper, so that a sanitized build can build just these.
add_custom_target(quorvane_tests)
add_dependencies(quorvane_tests quorvane)

set(QUORVANE_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(QUORVANE_SANITIZED ON)
    # Any report fails the test: the first error ends the program with a non-zero status.
    list(APPEND QUORVANE_TEST_ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# Fixtures shared by the tests of several folders: temporary files, test pictures, a fake of each
# capability that the windows use.
add_library(quorvane_testsupport INTERFACE)
target_include_directories(quorvane_testsupport INTERFACE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(quorvane_testsupport INTERFACE
    QUORVANE_PRIVATE_BUS_CONFIG="${PROJECT_SOURCE_DIR}/tests/support/private-bus.conf.in")
set(QUORVANE_TEST_PICTURES ${PROJECT_SOURCE_DIR}/tests/data/pictures)

function(quorvane_add_helper name library)
    add_executable(${name} ${name}.cpp ${ARGN})
    target_link_libraries(${name} PRIVATE ${library} quorvane_testsupport)
    if(QUORVANE_SANITIZED)
        target_compile_definitions(${name} PRIVATE QUORVANE_SANITIZED)
    endif()
    add_dependencies(quorvane_tests ${name})
endfunction()

# One test program for each file under test, linked against the library that holds it.
function(quorvane_add_test name library)
    quorvane_add_helper(${name} ${library} ${ARGN})
    target_link_libraries(${name} PRIVATE Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUORVANE_TEST_ENVIRONMENT}")
endfunction()

# A test on a private system bus of its own (tests/with-system-bus.sh), where it starts a mock of the time
# service: never the machine's clock.
function(quorvane_add_system_bus_test name library)
    quorvane_add_helper(${name} ${library} ${ARGN})
    target_link_libraries(${name} PRIVATE Qt6::DBus Qt6::Test)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/with-system-bus.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUORVANE_TEST_ENVIRONMENT}" TIMEOUT 120)
endfunction()
