#pragma once
// What every user of libjpeg here shares: errors that come back to our code instead of ending the
// process, and the decoder's memory limit.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h> // after jpeglib.h, which it needs

namespace rv::jpegerror {

// libjpeg reports fatal errors through error_exit, which by default ends the process. Ours
// keeps the message and jumps back to the setjmp of the function that started the work.
// longjmp skips destructors, so the functions that call setjmp below hold only plain data.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void errorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (damaged data) are not fatal and are not printed.
inline void outputMessage(j_common_ptr)
{
}

// Data that ends before the last row would be filled with grey by libjpeg: a file cut short does not
// decode, rather than show its top over a grey band.
inline void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    ++cinfo->err->num_warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF)
        errorExit(cinfo);
}

inline jpeg_error_mgr *installErrorManager(ErrorManager *err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = errorExit;
    err->pub.output_message = outputMessage;
    err->pub.emit_message = emitMessage;
    err->message[0] = '\0';
    return &err->pub;
}

// libjpeg's own memory while decoding. Baseline files need only a few rows; progressive and
// multi-scan files keep every coefficient of the picture (up to 6 bytes a pixel), which at the
// pixel limit would take far more than the picture itself. Such files fail to decode instead.
inline constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

} // namespace rv::jpegerror
