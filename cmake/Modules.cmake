# ---- platform library fences ----------------------------------------------------------
#
# The platform libraries (FFmpeg, OpenSSL, fmt, ...) keep their headers on the compiler's
# default search path, so linking them PRIVATE alone would not stop another module from
# including them. Each fenced library gets a folder of headers with the same names that
# stop the build with an #error; every target that does not link the library itself
# searches that folder before the system's. A leak then fails to compile in the module
# that includes the header, instead of spreading the library upward.

set(DZ_FENCE_ROOT ${PROJECT_BINARY_DIR}/platform-fence)

# dz_fence_library(<name> TARGETS <targets that link it> HEADERS <anchor headers>)
# An anchor inside a folder ("libavformat/avformat.h") fences every header of that
# folder; a top-level anchor ("sndfile.h") fences that header alone. Anchors that are not
# installed are skipped.
function(dz_fence_library name)
  cmake_parse_arguments(ARG "" "" "TARGETS;HEADERS" ${ARGN})
  foreach(anchor IN LISTS ARG_HEADERS)
    string(MAKE_C_IDENTIFIER "DZ_FENCE_${anchor}" found)
    find_path(${found} ${anchor})
    mark_as_advanced(${found})
    if(NOT ${found})
      continue()
    endif()
    get_filename_component(folder ${anchor} DIRECTORY)
    if(folder)
      file(GLOB_RECURSE headers RELATIVE ${${found}} ${${found}}/${folder}/*)
    else()
      set(headers ${anchor})
    endif()
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT ${DZ_FENCE_ROOT}/${name}/${header} @ONLY
        CONTENT "#error \"<${header}> (${name}) is for src/Platform only: reach it through a platform module, or link ${name} in this target\"\n")
    endforeach()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DZ_FENCED_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY DZ_FENCE_TARGETS_${name} ${ARG_TARGETS})
endfunction()

# Puts the fence of every platform library that <target> does not link directly in front
# of its include path. Call it after the target's own target_link_libraries.
function(dz_fence target)
  get_target_property(linked ${target} LINK_LIBRARIES)
  get_property(libraries GLOBAL PROPERTY DZ_FENCED_LIBRARIES)
  foreach(name IN LISTS libraries)
    get_property(targets GLOBAL PROPERTY DZ_FENCE_TARGETS_${name})
    set(links FALSE)
    foreach(t IN LISTS targets)
      if(t IN_LIST linked)
        set(links TRUE)
      endif()
    endforeach()
    if(NOT links)
      target_include_directories(${target} BEFORE PRIVATE ${DZ_FENCE_ROOT}/${name})
    endif()
  endforeach()
endfunction()

dz_fence_library(ffmpeg TARGETS PkgConfig::FFMPEG
  HEADERS libavformat/avformat.h libavcodec/avcodec.h libavutil/avutil.h libswscale/swscale.h
          libswresample/swresample.h libavfilter/avfilter.h libavdevice/avdevice.h)
dz_fence_library(openssl TARGETS OpenSSL::Crypto OpenSSL::SSL HEADERS openssl/ssl.h openssl/opensslconf.h)
dz_fence_library(fmt TARGETS fmt::fmt HEADERS fmt/format.h)
dz_fence_library(utf8proc TARGETS PkgConfig::UTF8PROC HEADERS utf8proc.h)
dz_fence_library(sndfile TARGETS PkgConfig::SNDFILE HEADERS sndfile.h sndfile.hh)
dz_fence_library(cairo TARGETS PkgConfig::CAIRO PkgConfig::CAIROFT HEADERS cairo/cairo.h)
dz_fence_library(pixman TARGETS PkgConfig::PIXMAN HEADERS pixman-1/pixman.h)
dz_fence_library(sqlite TARGETS PkgConfig::SQLITE3 HEADERS sqlite3.h sqlite3ext.h)
dz_fence_library(pulse TARGETS PkgConfig::PULSE HEADERS pulse/pulseaudio.h)
dz_fence_library(plist TARGETS PkgConfig::PLIST HEADERS plist/plist.h)
dz_fence_library(asio TARGETS Asio::Asio HEADERS asio/ssl.hpp asio.hpp)
dz_fence_library(avahi TARGETS PkgConfig::AVAHI HEADERS avahi-client/client.h avahi-common/defs.h)
dz_fence_library(qrencode TARGETS PkgConfig::QRENCODE HEADERS qrencode.h)

# ---- modules and tests ----------------------------------------------------------------

# dz_module(<target> <folder under src> [DEPS ...] [PRIVATE_DEPS ...] [FOLDERS ...])
# One static library per module; sources are picked up from the folder so that adding
# a file needs no edit here. Includes are written from src/, e.g. "Platform/Json/Json.h".
# DEPS are part of the module's interface (its headers include theirs); PRIVATE_DEPS
# are used only by its own sources: the platform libraries go there, so that no module
# above the platform layer sees their headers.
function(dz_module target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;FOLDERS" ${ARGN})
  set(dirs ${folder} ${ARG_FOLDERS})
  set(sources "")
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  # Headers stay in the list so that Qt's moc sees a new header with signals at once.
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    dz_fence(${target})
    dz_check_includes(${target} ${folder})
  else()
    # A module with no compiled code yet still carries its include path and links.
    if(ARG_PRIVATE_DEPS)
      message(FATAL_ERROR "${target} has no sources to use its PRIVATE_DEPS")
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# dz_test(<target> <folder under tests> DEPS ...): one GoogleTest program per module.
# A test that makes its fixtures with a platform library names it in DEPS itself.
function(dz_test target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  dz_fence(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "DZ_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()

# ---- includes, layers and dependencies --------------------------------------------------
#
# All our folders share one include root, so the compiler alone would let a lower folder
# include a higher one, and let a library use another it does not link (it would link
# anyway, through whatever pulls that library in). dz_check_includes(<target> <folder under
# src>) checks, whenever a source of the folder changes, each include resolved to its file
# (cmake/CheckLayer.cmake): the target names every library of ours it includes, and
# includes every one it names. dz_layer(<target> <folder under src> MAY_USE <folders>) adds
# the application's floors: the folder includes only itself and the folders listed. A fault
# stops the build with the file and the line.
function(dz_check_includes target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/src -DFOLDER=${folder} -DOWN=${target}
            "-DDEPS=$<JOIN:$<TARGET_PROPERTY:${target},LINK_LIBRARIES>,,>"
            "-DALLOWED=$<JOIN:$<TARGET_PROPERTY:${target},DZ_MAY_USE>,,>"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake
    COMMENT "Checking the includes of ${folder}"
    VERBATIM)
  add_custom_target(${target}Includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}Includes)
endfunction()

function(dz_layer target folder)
  cmake_parse_arguments(ARG "" "" "MAY_USE" ${ARGN})
  get_filename_component(own ${folder} NAME)
  set_property(TARGET ${target} PROPERTY DZ_MAY_USE ${own} ${ARG_MAY_USE})
endfunction()
