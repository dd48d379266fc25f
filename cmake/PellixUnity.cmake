# The largest libraries compile as a few units each, in every tree: joined sources build in a third
# to a half of the time. A source whose own names clash with a neighbour's when joined is listed
# here and compiles alone; file-local names are otherwise kept unique within each library (each
# source names its own log constant). A plug-in source that declares its own log pair
# (PELLIX_PLUGIN_FILE_LOG, one name in every file) compiles alone too.
set(PELLIX_UNITY_LIBRARIES
    PellixCore
    QdrCommon
    QuandorIQACore
    BRMAPIObjects
    PellixPluginFramework
    TolvanScryonApiCore
    ScryonAPI
    SxEngine
    TolvanSxEngineParts
    TolvanOs
    TolvanUsb
    TolvanSxUsb
    TolvanPipeline
    TolvanImaging
    TolvanMicr
    TolvanPrintingCore
    TolvanPrinting
    ScryonXSimObjects
    LQScannerSimObjects
    GlyvonObjects
    MrlWin
    MrlShared
    MrlMicrCore
    MrlIpCore
    PixvoKorrinCore
    PixvoObjects
    MrlMocrCore
    MrlUSBLinuxObjects
    MsdCorePellixPlugin
    MorrowMRT4Core
    MRT4SimObjects
)
set(PELLIX_UNITY_ALONE
    devices/morrow/MsdCorePellixPlugin/source/Exports.cpp
    devices/morrow/PixvoKorrin/source/IsBlankPage.cpp
    devices/morrow/PixvoKorrin/source/Detect4Points.cpp
    devices/morrow/MrlIp/src/MrlIp/DetectSlantAndSizeEx_CarrierSheet.cpp
    devices/morrow/MrlIp/src/MrlIp/DetectSlantAndSizeEx_OneRadiateEx.cpp
    devices/morrow/MrlIp/src/MrlIp/SideEdge.cpp
    devices/morrow/MrlIp/src/MrlIp/DetectSlantAndSizeEx.cpp
    devices/morrow/MrlIp/src/MrlIp/Binalize.cpp
    devices/morrow/PixvoKorrin/source/FilterSteps.cpp
    devices/morrow/Pixvo/file/FileIO.cpp
    devices/morrow/Pixvo/file/BmpIO.cpp
    devices/morrow/MrlMocr/source/OcrDecoder2.cpp
    devices/morrow/MrlMocr/source/OcrDecoder.cpp
    devices/morrow/MrlIp/src/MrlIp/Edge.cpp
    devices/morrow/MrlIp/src/MrlIp/DetectSizeWithDuplex2.cpp
    devices/morrow/MrlIp/src/MrlIp/ColorSaturation.cpp
    Pellix/XptDrivers/ScannerPlugIn_XptDriverEndorsement.cpp
    Pellix/XptDrivers/ScannerPlugIn_XptDriverPassThrough.cpp
    Common/ImageProcessing/TiffHeaderMaker.cpp
    IQA/Utility/RasterImagePng.cpp
    devices/brenmar/bitmaps/LoadScanLines.cpp
    devices/brenmar/bitmaps/PICLoadScanLines.cpp
    devices/brenmar/codec/ColourQuant.cpp
    devices/brenmar/codec/Decode.cpp
    devices/brenmar/codec/Frame.cpp
    devices/brenmar/codec/Strip.cpp
    devices/brenmar/imagefiles/Bmp.cpp
    devices/brenmar/imagefiles/Resolution.cpp
    devices/brenmar/micr/optical/E13bFrame.cpp
    devices/brenmar/micr/optical/E13bSecondPass.cpp
    devices/brenmar/micr/optical/E13bStoredImage.cpp
    devices/brenmar/templates/host/MechCfgFile.cpp
    devices/brenmar/convert/MemHeader.cpp
    devices/brenmar/convert/StoredScale.cpp
    devices/brenmar/convert/TiffToJpeg.cpp
    devices/brenmar/imagefiles/Pcx.cpp
    devices/brenmar/keld/ItemScans.cpp
    devices/brenmar/templates/ScannerBRMLq1xxDeviceTemplate.cpp
    devices/brenmar/templates/ScannerLQ22xDeviceTemplate.cpp
    devices/brenmar/tiff/TiffHeader.cpp
    devices/brenmar/tiff/TiffReader.cpp
    devices/brenmar/micr/verify/TwoPass.cpp
    devices/brenmar/micr/verify/Verify.cpp
    devices/brenmar/templates/ScannerLQ23xDeviceTemplate.cpp
    devices/brenmar/templates/ScannerLQ24xDeviceTemplate.cpp
    devices/tolvan/SxEngine/source/MaintenanceEntries.cpp
    # also compiled into the simulated LQ scanner: linked beside the library's archive, a joined
    # member holding it would define it twice
    devices/brenmar/core/CheckedFile.cpp
    # compiled once more for the Morrow plug-in's copy of the common runtime, linked beside it
    Common/Logging/Utility.cpp
    Common/Thread/IndependentThreadExecutor.cpp
)

function(pellix_apply_library_unity)
    if(NOT PELLIX_LIBRARY_UNITY)
        return()
    endif()
    foreach(target ${PELLIX_UNITY_LIBRARIES})
        if(TARGET ${target})
            pellix_unity(${target} 16)
            foreach(source ${PELLIX_UNITY_ALONE})
                set_source_files_properties(${PROJECT_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endforeach()
        endif()
    endforeach()
endfunction()

# pellix_unity(<target> <batch size>): the target's C++ sources are to compile joined, <batch size>
# to a unit, in the order the target lists them (pellix_make_unity_units writes the units).
# A joined source counts as a header to g++, which then reports its file-local types as leaking out
# of it.
function(pellix_unity target batch)
    set_target_properties(${target} PROPERTIES PELLIX_UNITY_BATCH ${batch})
    set_property(GLOBAL APPEND PROPERTY PELLIX_UNITY_TARGETS ${target})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Called once at the end of the top-level list. Writes each joined unit of the targets given to
# pellix_unity and puts the units in place of their sources. A unit names its sources relative to
# the checkout (found through -iquote of the root), so that it is the same text in every clone and
# the compiler cache serves it to a clone in another folder without running the preprocessor;
# __FILE__ is the same as for a source compiled alone. A source stays alone where it is marked
# SKIP_UNITY_BUILD_INCLUSION, declares its own log pair (PELLIX_PLUGIN_FILE_LOG) or has compile
# settings of its own, and where it lies outside the checkout (generated).
function(pellix_make_unity_units)
    get_property(targets GLOBAL PROPERTY PELLIX_UNITY_TARGETS)
    list(REMOVE_DUPLICATES targets)
    foreach(target ${targets})
        get_target_property(batch ${target} PELLIX_UNITY_BATCH)
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(bindir ${target} BINARY_DIR)
        set(kept "")
        set(joined "")
        foreach(source ${sources})
            if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
                list(APPEND kept "${source}")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
            set(alone TRUE)
            if(inside AND EXISTS ${path})
                set(alone FALSE)
            endif()
            if(NOT alone)
                # A plug-in source that declares its own log pair (one name in every file).
                file(STRINGS ${path} own_log REGEX "^PELLIX_PLUGIN_FILE_LOG\\(")
                if(own_log)
                    set(alone TRUE)
                endif()
            endif()
            if(NOT alone)
                foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                                 INCLUDE_DIRECTORIES GENERATED)
                    get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
                    if(value AND NOT value STREQUAL "NOTFOUND")
                        set(alone TRUE)
                        break()
                    endif()
                endforeach()
            endif()
            if(alone)
                list(APPEND kept "${source}")
            else()
                cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
                list(APPEND joined "${relative}")
            endif()
        endforeach()
        list(LENGTH joined count)
        if(count LESS 2)
            continue()
        endif()
        set(unit 0)
        set(content "")
        set(in_unit 0)
        foreach(relative ${joined})
            string(APPEND content "#include \"${relative}\"\n")
            math(EXPR in_unit "${in_unit} + 1")
            if(in_unit EQUAL batch)
                file(CONFIGURE OUTPUT ${bindir}/pellix_unity/${target}_${unit}.cxx CONTENT "${content}" @ONLY)
                list(APPEND kept ${bindir}/pellix_unity/${target}_${unit}.cxx)
                math(EXPR unit "${unit} + 1")
                set(content "")
                set(in_unit 0)
            endif()
        endforeach()
        if(in_unit GREATER 0)
            file(CONFIGURE OUTPUT ${bindir}/pellix_unity/${target}_${unit}.cxx CONTENT "${content}" @ONLY)
            list(APPEND kept ${bindir}/pellix_unity/${target}_${unit}.cxx)
        endif()
        set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
        target_compile_options(${target} PRIVATE "SHELL:-iquote ${PROJECT_SOURCE_DIR}")
    endforeach()
endfunction()
