# Writes the desktop entry at install time, so that it names the program where it was really installed,
# also when the prefix is given to `cmake --install --prefix`.
set(QUORVANE_PROGRAM "${CMAKE_INSTALL_PREFIX}/${QUORVANE_PROGRAM_DIR}/quorvane")
configure_file("${QUORVANE_SOURCE_DIR}/data/quorvane.desktop.in" "${QUORVANE_BINARY_DIR}/install/quorvane.desktop" @ONLY)
file(INSTALL "${QUORVANE_BINARY_DIR}/install/quorvane.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUORVANE_DATA_DIR}/applications")
