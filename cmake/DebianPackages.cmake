# Debian packages of the installed tree, made in the build folder with `cpack -G DEB`:
#   libzorozooptimization1     the four shared libraries (component libraries)
#   libzorozooptimization-dev  headers, CMake package, pkg-config file, the .so links, the README,
#                              design notes, API reference and examples (component headers)
#   zorozo                     the program and its man page (component program)
#   python3-zorozo             the Python module (component python), for the interpreter it was
#                              built for
# Each package depends on the Debian packages whose libraries its files load (dpkg-shlibdeps
# reads them off the ELF files: OpenBLAS, CHOLMOD, libpng, the C++ runtime), on the libraries
# package of the same version, and the Python module on its interpreter and NumPy.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorozooptimization)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZOROZOOptimization")
set(CPACK_PACKAGE_CONTACT "ZOROZOOptimization maintainers <zorozo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Design optimisation and symmetric linear solver services for finite-element solvers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The libraries' own package answers for them: dpkg-shlibdeps finds them in its staging folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/host)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_COMPONENTS_ALL libraries headers program)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME libzorozooptimization${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARIES_DESCRIPTION
  "ZOROZOOptimization shared libraries\n The optimiser (one global iteration of a dual method per call) and the symmetric\n linear solver (dense, skyline and sparse paths), with the host libraries they use.")
set(CPACK_DEBIAN_HEADERS_PACKAGE_NAME libzorozooptimization-dev)
set(CPACK_DEBIAN_HEADERS_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_HEADERS_DEPENDS libraries)
set(CPACK_COMPONENT_HEADERS_DESCRIPTION
  "ZOROZOOptimization development files\n Headers, CMake package (find_package(ZOROZOOptimization)), pkg-config file, the\n documentation and the example programs.")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME zorozo)
set(CPACK_COMPONENT_PROGRAM_DEPENDS libraries)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "Command-line program of ZOROZOOptimization\n Runs the built-in design problems (cantilever, ten-bar truss, topology), the batch\n self-check and linear solves of Matrix Market files.")
if(TARGET zorozo_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zorozo)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DEPENDS libraries)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${ZOROZO_PYTHON_DEB_DEPENDS}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-scipy)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
    "Python module of ZOROZOOptimization\n zorozo.Optimizer and zorozo.SkyLine for NumPy and SciPy.")
endif()
include(CPack)
