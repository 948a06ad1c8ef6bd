# mvb_arm64x_forwarder(<target> OUTPUT_DIRECTORY <dir> NATIVE_TARGET <name>
#                      EC_TARGET <name> VERSION_DEFINITIONS <definitions>)
# Links <dir>/orvmvb.dll as an ARM64X pure forwarder: no code and no entry
# point; an ARM64 process loads its native view, whose four exports forward to
# <NATIVE_TARGET>.dll, an x64 process on ARM64 Windows its EC view, whose
# exports forward to <EC_TARGET>.dll. It carries the DLLs' version resource.
# lld 22 is the first lld that links one (lld 19 has no /defarm64native).
# The link's inputs stay in the target's binary folder, <target>/, where
# tests/install/check-forwarder-refusals.sh links broken variants from them.
function(mvb_arm64x_forwarder target)
  cmake_parse_arguments(PARSE_ARGV 1 fwd "" "OUTPUT_DIRECTORY;NATIVE_TARGET;EC_TARGET" "VERSION_DEFINITIONS")
  find_program(MVB_LLD_LINK_22 lld-link-22 REQUIRED)
  find_program(MVB_LLVM_MC_22 llvm-mc-22 REQUIRED)
  set(sources "${MVB_ROOT}/src/module/arm64x")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(output "${fwd_OUTPUT_DIRECTORY}/orvmvb.dll")
  file(MAKE_DIRECTORY "${work}" "${fwd_OUTPUT_DIRECTORY}")

  set(TARGET ${fwd_NATIVE_TARGET})
  configure_file("${sources}/orvmvb-forwarder.def.in" "${work}/native.def" @ONLY)
  set(TARGET ${fwd_EC_TARGET})
  configure_file("${sources}/orvmvb-forwarder.def.in" "${work}/ec.def" @ONLY)

  add_custom_command(OUTPUT "${work}/load-config-native.obj"
    COMMAND "${MVB_LLVM_MC_22}" -triple=aarch64-windows -filetype=obj "${sources}/load-config-native.s"
            -o "${work}/load-config-native.obj"
    DEPENDS "${sources}/load-config-native.s" VERBATIM)
  add_custom_command(OUTPUT "${work}/load-config-ec.obj"
    COMMAND "${MVB_LLVM_MC_22}" -triple=arm64ec-windows -filetype=obj "${sources}/load-config-ec.s"
            -o "${work}/load-config-ec.obj"
    DEPENDS "${sources}/load-config-ec.s" VERBATIM)

  # A .res rather than an object: it belongs to neither view's machine.
  separate_arguments(rc_flags UNIX_COMMAND "${CMAKE_RC_FLAGS}")
  list(TRANSFORM fwd_VERSION_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE rc_definitions)
  add_custom_command(OUTPUT "${work}/version.res"
    COMMAND "${CMAKE_RC_COMPILER}" ${rc_flags} ${rc_definitions} -O res
            "${MVB_ROOT}/src/module/orvmvb.rc" "${work}/version.res"
    DEPENDS "${MVB_ROOT}/src/module/orvmvb.rc" VERBATIM)

  # /brepro: the time stamp is a hash of the image, as the DLLs' is.
  add_custom_command(OUTPUT "${output}"
    COMMAND "${MVB_LLD_LINK_22}" /nologo /dll /noentry /machine:arm64x /brepro /noimplib
            "/defarm64native:${work}/native.def" "/def:${work}/ec.def"
            "${work}/load-config-native.obj" "${work}/load-config-ec.obj" "${work}/version.res"
            "/out:${output}"
    DEPENDS "${work}/native.def" "${work}/ec.def" "${work}/load-config-native.obj" "${work}/load-config-ec.obj"
            "${work}/version.res"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${output}")
  set_target_properties(${target} PROPERTIES MVB_FORWARDER_FILE "${output}" MVB_FORWARDER_INPUTS "${work}")
endfunction()
