/* The package engine's flat function interface.
 *
 * Every function returns one of the return codes below. The detail of a failure (a text
 * and the engine's status code) is kept per calling thread and read with vireo_last_error
 * and vireo_last_error_code. No exception leaves these functions. Any thread may call
 * them: the reads and the close of one handle run one at a time, while opens and the
 * calls on other handles run beside them. A handle must not be used once its close has
 * begun. */
#ifndef VIREO_API_H
#define VIREO_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VIREO_OK = 0,
  VIREO_ERR_ARGUMENT = 1,  /* a required pointer argument is null */
  VIREO_ERR_OPEN = 3,      /* the package cannot be opened */
  VIREO_ERR_READ = 4,      /* the resource cannot be read */
  VIREO_ERR_INTERNAL = 5,  /* out of memory, an exception, or closing failed */
  VIREO_ERR_UNREADABLE = 9 /* the package or file is unreadable */
};

/* The engine status codes (vireo_last_error_code) of a resource that came out empty: no
 * data after its filters at load, or none on its first read (or an exception while
 * reading). Callers tell the reader the file looks damaged on these codes, not on texts. */
enum {
  VIREO_STATUS_NO_DATA = 288,     /* 0x120 */
  VIREO_STATUS_READ_FAILED = 6400 /* 0x1900 */
};

/* The engine status code (vireo_last_error_code) of an open refused because the package's
 * META-INF/encryption.xml is there but cannot be read: which items are stored compressed
 * or encrypted is then unknown, so callers must not serve the package's items as they are
 * stored either. The open returns VIREO_ERR_UNREADABLE. */
enum { VIREO_STATUS_UNREADABLE_ENCRYPTION = 109 /* 0x6D */ };

/* One open package; made by vireo_epub_open, released by vireo_epub_close. */
typedef struct vireo_handle vireo_handle;

/* The engine's version banner (static text). */
const char* zizad_ozuvido(void);

/* Always 0; kept for callers that initialise the interface explicitly. */
int vireo_init(void);

/* Opens the package file at `path` (NUL-terminated bytes); on success stores the handle
 * in *out_handle. A failed open leaves *out_handle null. */
int vireo_epub_open(const char* path, vireo_handle** out_handle);

/* Reads the whole resource at `path` (from the root of the package file). On success
 * *out_buf holds *out_len bytes (a buffer is handed out also for an empty resource); the
 * caller owns it and must give it back with vireo_free. A failed read leaves *out_buf
 * null and *out_len 0. */
int vireo_epub_read(vireo_handle* handle, const char* path, uint8_t** out_buf, size_t* out_len);

/* Releases a buffer from vireo_epub_read; null is allowed. */
void vireo_free(void* buffer);

/* Closes the package and frees the handle; a null handle is allowed. */
int vireo_epub_close(vireo_handle* handle);

/* The calling thread's last error text (empty when none), valid until the same thread's
 * next call into the interface. */
const char* vireo_last_error(void);

/* The calling thread's last engine status code (0 when none). */
int vireo_last_error_code(void);

#ifdef __cplusplus
}
#endif

#endif /* VIREO_API_H */
