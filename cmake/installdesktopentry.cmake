# Writes the desktop entry at install time, so that it names the program where it was really installed,
# also when the prefix is given to `cmake --install --prefix`. The same entry starts the clock with every
# desktop session when the install puts it into the system's autostart folder.
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/desktopexec.cmake")

GNUInstallDirs_get_absolute_install_dir(program_dir QUORVANE_PROGRAM_DIR BINDIR)
GNUInstallDirs_get_absolute_install_dir(data_dir QUORVANE_DATA_DIR DATADIR)
GNUInstallDirs_get_absolute_install_dir(sysconf_dir QUORVANE_SYSCONF_DIR SYSCONFDIR)
quorvane_exec_value(QUORVANE_EXEC "${program_dir}/quorvane")

# One folder for each program path: installs into two prefixes at once never share a file.
string(SHA1 key "${QUORVANE_EXEC}")
set(entry "${QUORVANE_BINARY_DIR}/install/${key}/${QUORVANE_ID}.desktop")
configure_file("${QUORVANE_SOURCE_DIR}/data/${QUORVANE_ID}.desktop.in" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "${data_dir}/applications")
if(QUORVANE_AUTOSTART)
    file(INSTALL "${entry}" DESTINATION "${sysconf_dir}/xdg/autostart")
endif()
