# The lab's fault builds, for the Linux passes (tests/lab) and the Windows one (tests/windows):
# the strategies compiled again with the faults of lab/fault_injection.h, and with them the
# Vulkan back end where the lab has one. Only these sources hold the seam; their objects come
# first on a test's link line, so the linker takes them and never the shipped lab's, and every
# other part of the lab is the shipped one.
if(TARGET readback_lab)
    add_library(readback_lab_faulty_strategies OBJECT ${PROJECT_SOURCE_DIR}/lab/strategies.cpp)
    target_compile_definitions(readback_lab_faulty_strategies PUBLIC READBACK_LAB_FAULT_INJECTION)
    target_link_libraries(readback_lab_faulty_strategies
        PUBLIC readback_lab_strategies
        PRIVATE readback::warnings)
endif()
if(TARGET readback_lab AND READBACK_LAB_VULKAN_INCLUDES)
    add_library(readback_lab_faulty_vulkan OBJECT
        ${PROJECT_SOURCE_DIR}/lab/strategies.cpp ${PROJECT_SOURCE_DIR}/lab/vulkan/vulkan_lab.cpp)
    target_compile_definitions(readback_lab_faulty_vulkan PUBLIC READBACK_LAB_FAULT_INJECTION)
    target_include_directories(readback_lab_faulty_vulkan SYSTEM PRIVATE
        ${READBACK_LAB_VULKAN_INCLUDES})
    add_dependencies(readback_lab_faulty_vulkan readback_lab_vulkan)
    target_link_libraries(readback_lab_faulty_vulkan
        PUBLIC readback_lab_strategies
        PRIVATE readback::warnings)
endif()
