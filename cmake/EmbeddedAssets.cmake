# Compresses the front end's build output (frontend/dist) with Brotli into a generated C++ asset table.
set(ORVANE_FRONTEND_DIST "${CMAKE_SOURCE_DIR}/frontend/dist" CACHE PATH "front-end build output to embed")

add_executable(orvane_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(orvane_embed_assets PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE ORVANE_DIST_FILES CONFIGURE_DEPENDS "${ORVANE_FRONTEND_DIST}/*")
if(NOT ORVANE_DIST_FILES)
  message(WARNING "frontend/dist is empty: the application will embed no page (run scripts/build first)")
endif()

set(ORVANE_ASSET_TABLE "${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp")
add_custom_command(
  OUTPUT "${ORVANE_ASSET_TABLE}"
  COMMAND orvane_embed_assets "${ORVANE_FRONTEND_DIST}" "${ORVANE_ASSET_TABLE}"
  DEPENDS orvane_embed_assets ${ORVANE_DIST_FILES}
  COMMENT "Compressing the embedded front end"
  VERBATIM)
