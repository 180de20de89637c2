/* Symbol visibility and linkage for the writer's public functions. */
#ifndef PDFW_EXPORT_H
#define PDFW_EXPORT_H

#if defined(_WIN32)
#  if defined(PDFW_BUILDING)
#    define PDFW_API __declspec(dllexport)
#  else
#    define PDFW_API __declspec(dllimport)
#  endif
#else
#  define PDFW_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define PDFW_EXTERN_C_BEGIN extern "C" {
#  define PDFW_EXTERN_C_END }
#else
#  define PDFW_EXTERN_C_BEGIN
#  define PDFW_EXTERN_C_END
#endif

#endif
