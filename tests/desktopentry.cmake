# Writes the program's desktop entry for the program at PROGRAM into OUTPUT, as the install writes it, also
# for a path that the install itself cannot reach.
#   cmake -DPROGRAM=PATH -DOUTPUT=FILE -P desktopentry.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/desktopexec.cmake")
quorvane_exec_value(QUORVANE_EXEC "${PROGRAM}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/../data/org.quorvane.Quorvane.desktop.in" "${OUTPUT}" @ONLY)
