# Values fixed when the program is built. Each becomes an info value of the bundle
# (see src/platform/BundleInfo.h); a value left empty reads as absent. Nothing secret
# belongs here: the authentication key is the service's public key.
set(VOXLET_BUNDLE_IDENTIFIER "dev.corvandi.voxlet" CACHE STRING "Bundle identifier")
set(VOXLET_BUILD_VERSION "1" CACHE STRING "Build number")

set(VOXLET_INFO_KEYS
    VoxletAPIPrimaryBaseURL
    VoxletAPIFallbackBaseURL
    VoxletAuthBaseURL
    VoxletAuthPublicKey
    VoxletSupportEmail
    VoxletWebsiteURL
    VoxletTermsURL
    VoxletSupportURL
    VoxletUpdateFeedURL
    VoxletUpdatePublicKey
    VoxletUpdateManifestURL
    VoxletModelHost
    VoxletModelWhisperAccount
    VoxletModelLlmAccount)

set(VOXLET_INFO_VoxletAPIPrimaryBaseURL "" CACHE STRING "Primary API host base URL, ending in /")
set(VOXLET_INFO_VoxletAPIFallbackBaseURL "" CACHE STRING "Fallback API host base URL, ending in /")
set(VOXLET_INFO_VoxletAuthBaseURL "" CACHE STRING "Authentication service base URL, ending in /")
set(VOXLET_INFO_VoxletAuthPublicKey "" CACHE STRING "Authentication service public API key")
set(VOXLET_INFO_VoxletSupportEmail "" CACHE STRING "Support e-mail address")
set(VOXLET_INFO_VoxletWebsiteURL "" CACHE STRING "The maker's web site")
set(VOXLET_INFO_VoxletTermsURL "" CACHE STRING "Terms of use page")
set(VOXLET_INFO_VoxletSupportURL "" CACHE STRING "Support page")
set(VOXLET_INFO_VoxletUpdateFeedURL "" CACHE STRING "Update feed URL")
set(VOXLET_INFO_VoxletUpdatePublicKey "" CACHE STRING "Update feed Ed25519 public key")
set(VOXLET_INFO_VoxletUpdateManifestURL "" CACHE STRING "Update manifest URL")
set(VOXLET_INFO_VoxletModelHost "" CACHE STRING "Model download host")
set(VOXLET_INFO_VoxletModelWhisperAccount "" CACHE STRING "Model host account of the speech models")
set(VOXLET_INFO_VoxletModelLlmAccount "" CACHE STRING "Model host account of the language models")
# Update locations are fetched only over https, and the update key must be a base64 Ed25519
# public key (32 bytes): a wrong value fails the configuration rather than every update.
# The same holds for the pages the program links to, and the support address is one plain
# address (it becomes a mailto: link).
foreach(key VoxletUpdateFeedURL VoxletUpdateManifestURL VoxletWebsiteURL VoxletTermsURL
        VoxletSupportURL)
    if(NOT "${VOXLET_INFO_${key}}" STREQUAL "" AND NOT "${VOXLET_INFO_${key}}" MATCHES "^https://[^/ ]+[^ ]*$")
        message(FATAL_ERROR "VOXLET_INFO_${key} must be an absolute https:// URL")
    endif()
endforeach()
if(NOT "${VOXLET_INFO_VoxletSupportEmail}" STREQUAL "" AND
   NOT "${VOXLET_INFO_VoxletSupportEmail}" MATCHES "^[A-Za-z0-9.!#$%&'*+/=^_`{|}~-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
    message(FATAL_ERROR "VOXLET_INFO_VoxletSupportEmail must be a plain e-mail address")
endif()
string(REPEAT "[A-Za-z0-9+/]" 42 voxlet_base64_head)
if(NOT "${VOXLET_INFO_VoxletUpdatePublicKey}" STREQUAL "" AND
   NOT "${VOXLET_INFO_VoxletUpdatePublicKey}" MATCHES "^${voxlet_base64_head}[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "VOXLET_INFO_VoxletUpdatePublicKey must be a base64 Ed25519 public key (32 bytes)")
endif()

set(VOXLET_RUNTIMES_DIR "" CACHE PATH "Folder of the bundled local runtimes (default: runtimes/ beside the program)")

# Writes the bundle description as JSON and a resource file that carries it.
function(voxlet_generate_bundle_resource out_qrc)
    set(entries "")
    foreach(key IN LISTS VOXLET_INFO_KEYS)
        set(value "${VOXLET_INFO_${key}}")
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        string(APPEND entries ",\n    \"${key}\": \"${value}\"")
    endforeach()
    set(json "{\n    \"CFBundleIdentifier\": \"${VOXLET_BUNDLE_IDENTIFIER}\",\n    \"CFBundleShortVersionString\": \"${PROJECT_VERSION}\",\n    \"CFBundleVersion\": \"${VOXLET_BUILD_VERSION}\",\n    \"VoxletRuntimesDir\": \"${VOXLET_RUNTIMES_DIR}\"${entries}\n}\n")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bundle/bundle.json CONTENT "${json}")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bundle/bundle.qrc CONTENT
        "<RCC><qresource prefix=\"/voxlet\"><file>bundle.json</file></qresource></RCC>\n")
    set(${out_qrc} ${CMAKE_CURRENT_BINARY_DIR}/bundle/bundle.qrc PARENT_SCOPE)
endfunction()
