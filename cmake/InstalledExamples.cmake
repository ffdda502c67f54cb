# The example programs of ZOROZOOptimization, built against the installed library:
#   cmake -S <this folder> -B build -DCMAKE_PREFIX_PATH=<install prefix> && cmake --build build
# Every .cpp file here is one program; the analyses in the subfolders (the ten-bar truss, the
# plane-stress topology model) are compiled once and linked into every program.
cmake_minimum_required(VERSION 3.25)
project(ZOROZOOptimizationExamples LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(ZOROZOOptimization 1 REQUIRED)

file(GLOB ANALYSIS_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
add_library(example_analyses STATIC ${ANALYSIS_SOURCES})
target_include_directories(example_analyses PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(example_analyses PUBLIC ZOROZOOptimization::ZOROZOOptimization)

file(GLOB EXAMPLE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
foreach(src ${EXAMPLE_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE example_analyses)
endforeach()
