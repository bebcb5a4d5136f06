#pragma once
// What every user of libjpeg here shares: errors that come back to our code instead of ending the
// process, the decoder's memory limit, and the decoding into RGB32 pixels (CMYK pictures too).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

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

// The decoder's output for 32-bit pixels 0xffRRGGBB (QImage::Format_RGB32), set after the header.
// libjpeg turns CMYK and YCCK pictures (from print work) into CMYK only: those come out as CMYK and
// are made RGB row by row by cmykToRgb32. True when that is so.
inline bool setRgb32Output(jpeg_decompress_struct *cinfo)
{
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
        return true;
    }
    // The alpha variants set the fourth byte to 0xff, as RGB32 requires.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    cinfo->out_color_space = JCS_EXT_ARGB;
#else
    cinfo->out_color_space = JCS_EXT_BGRA;
#endif
    return false;
}

// Adobe's programs store the inks inverted (255: no ink) and say so with their APP14 marker, which
// libjpeg also writes beside every CMYK picture it makes; without the marker 0 is no ink.
inline bool cmykInverted(const jpeg_decompress_struct &cinfo)
{
    return cinfo.saw_Adobe_marker;
}

// One row of CMYK samples into 32-bit pixels in place (both take four bytes a pixel), as the
// browsers show such pictures: each ink takes its share of the light, the black of all three.
inline void cmykToRgb32(unsigned char *row, unsigned width, bool inverted)
{
    for (unsigned x = 0; x < width; ++x) {
        unsigned char *p = row + size_t(x) * 4;
        // The light each ink lets through, 255: all.
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const unsigned r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
        const unsigned pixel = 0xff000000u | (r << 16) | (g << 8) | b;
        std::memcpy(p, &pixel, 4);
    }
}

} // namespace rv::jpegerror
