# What makes a build quicker, each behind an option of its own so that one can be turned off
# when a build misbehaves (docs/development.md, "Building", says which symptom points to which).
# Included before the first target is defined.

# Unity build: a library's sources compiled one batch per folder of src/, so the Qt headers are
# read once a folder instead of once a source. Two sources of one folder that define the same
# name in an anonymous namespace collide in their batch: rename one, or leave a source out of
# the batch with the source property SKIP_UNITY_BUILD_INCLUSION.
option(ZR_UNITY_BUILD "Compile each library's sources in one batch per folder (unity build)" ON)

# zr_unity_by_folder(TARGET): TARGET's sources compiled in one batch per folder.
function(zr_unity_by_folder target)
    if(NOT ZR_UNITY_BUILD)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\.cpp$")
            get_filename_component(folder ${source} DIRECTORY)
            get_filename_component(folder ${folder} NAME)
            set_property(SOURCE ${source} PROPERTY UNITY_GROUP ${folder})
        endif()
    endforeach()
endfunction()

# Precompiled headers: each test is one source on the same Qt headers, so the tests' support
# library precompiles those once and every test reuses them. The libraries, programs and
# benchmarks do without: they read the headers too few times to repay precompiling them and
# loading the result (some 160 MB) into every compile.
option(ZR_PRECOMPILE_HEADERS "Precompile the Qt headers the tests include" ON)
set(zr_test_headers
    <QApplication> <QByteArray> <QCheckBox> <QElapsedTimer> <QFile> <QLabel> <QLineEdit>
    <QObject> <QPlainTextEdit> <QPointer> <QRadioButton> <QSignalSpy> <QString> <QStringList>
    <QTemporaryDir> <QTest> <QTimer> <QWidget> <chrono> <functional> <memory> <optional>)

# zr_precompile(TARGET HEADERS...): TARGET precompiles HEADERS for its own sources.
function(zr_precompile target)
    if(ZR_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# zr_reuse_precompiled(TARGET FROM): TARGET's source uses the headers FROM precompiled. Its
# moc output is included by the source itself, which leaves the generated moc file empty:
# loading the precompiled headers would cost more than compiling that file without them.
function(zr_reuse_precompiled target from)
    if(ZR_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${from})
        set_source_files_properties(
            ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# A faster linker than the default one, where the compiler can run it: gold comes with
# binutils, so Debian has it wherever it has g++. The sanitizer and fuzz builds (clang) take
# LLVM's lld instead, three times quicker than the default at linking their sixty programs: gold
# warns about every symbol of the sanitizers' runtime that it cannot export.
set(linker gold)
if(ZR_SANITIZE OR ZR_BUILD_FUZZERS)
    set(linker lld)
endif()
set(ZR_LINKER "${linker}" CACHE STRING
    "The linker the compiler runs (-fuse-ld=NAME); empty: the compiler's default")
if(ZR_LINKER AND NOT MSVC AND NOT APPLE)
    include(CheckLinkerFlag)
    string(MAKE_C_IDENTIFIER "ZR_LINKS_WITH_${ZR_LINKER}" usable)
    check_linker_flag(CXX -fuse-ld=${ZR_LINKER} ${usable})
    if(${usable})
        add_link_options(-fuse-ld=${ZR_LINKER})
    else()
        message(STATUS "Linking with the compiler's default linker: ${ZR_LINKER} cannot be used")
    endif()
endif()

# moc and uic run for a target from the start of the build, beside the compiling of the
# libraries it links rather than after them: no target here generates a header that another
# includes.
option(ZR_EARLY_AUTOGEN "Run moc and uic for a target before the libraries it links are built" ON)
if(ZR_EARLY_AUTOGEN)
    set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)
endif()
