/*
 * PSNR sums and SSIM of a coded picture.
 */
#include "picture/pic_stats.h"

#include <math.h>
#include <string.h>

#include "prediction/inter_prediction.h"
#include "dsp/pack_unpack.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "scaling/scaled_pictures.h"

namespace {

// One plane of a picture, at its origin inside the padding.
struct PlaneView {
    // The three pointers pick the sample format: p16 set means 16-bit samples, p8 with lsb means
    // 10-bit samples in two parts, and p8 alone means 8-bit ones. With all of them null the view
    // is empty, which is how a missing plane is marked.
    const uint8_t  *p8  = nullptr; // 8-bit samples, or the 8 most significant bits
    const uint8_t  *lsb = nullptr; // unpacked 2-bit part (bits 7 and 6), or null
    const uint16_t *p16 = nullptr; // 16-bit samples
    uint32_t        stride = 0;
    uint32_t        lsb_stride = 0;
    // The 16-bit pointer wins when set. Otherwise the byte is shifted up by two and joined with
    // the top two bits of the low-bit byte: 129 with 0xC0 gives 129 * 4 + 3 = 519.
    uint32_t        sample(uint32_t r, uint32_t c) const {
        if (p16)
            return p16[(size_t)r * stride + c];
        const uint32_t v = p8[(size_t)r * stride + c];
        return lsb ? (v << 2) | (lsb[(size_t)r * lsb_stride + c] >> 6) : v;
    }
};

// The source and the reconstruction the measures compare, with what had to
// be made for them.
struct Measured {
    // Both arrays are indexed 0 Y, 1 Cb, 2 Cr. The views only borrow memory, some of it from the
    // two members below, so they must not be used once this object is gone.
    PlaneView            src[3];
    PlaneView            rec[3];
    UdPictureBufferDesc *scaled = nullptr;
    uint8_t             *unpacked[3] = {nullptr, nullptr, nullptr};
    // Releases the temporaries on every way out of the measuring functions, also when the
    // preparation stopped halfway. Planes of the pictures themselves and the saved source planes
    // are not owned here and stay.
    ~Measured() {
        ryx_aom_free_scaled_picture(&scaled);
        for (uint8_t *&u : unpacked) RYX_FREE(u);
    }
};

uint32_t ssx(const SequenceControlSet *scs) { return (uint32_t)scs->subsampling_x; }
uint32_t ssy(const SequenceControlSet *scs) { return (uint32_t)scs->subsampling_y; }

int32_t prepare_views(PictureControlSet *pcs, const SequenceControlSet *scs, Measured *m);

// The views of both measures; a temporary buffer that cannot be had is logged.
int32_t prepare(PictureControlSet *pcs, const SequenceControlSet *scs, Measured *m) {
    const int32_t rc = prepare_views(pcs, scs, m);
    // The other error, a missing picture, is handed back without a log line.
    if (rc == UD_ErrorInsufficientResources)
        RYX_ALLOC_FAILED();
    return rc;
}

// Fills one view per plane so that sample (r, c) of the source and of the reconstruction are the
// same picture position. Whatever it allocates is stored in m at once, so an early error return
// leaves the clean-up to the destructor of m.
int32_t prepare_views(PictureControlSet *pcs, const SequenceControlSet *scs, Measured *m) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const bool                     deep = scs->encoder_bit_depth > 8;
    UdPictureBufferDesc           *rec  = nullptr;
    ryx_aom_get_recon_picture(pcs, &rec, deep);
    const UdPictureBufferDesc *src = unscaled_source_picture(ppcs);
    if (!rec || !src)
        return UD_ErrorBadParameter;
    // The measures pair samples one to one, so a reconstruction of another size is first scaled to
    // the source size. From here on rec is the scaled copy, and its own strides and origin apply.
    if (rec->width != src->width || rec->height != src->height) {
        if (ryx_aom_alloc_scaled_picture(&m->scaled, rec, src->width, src->height) != UD_ErrorNone)
            return UD_ErrorInsufficientResources;
        const int32_t planes = scs->encoder_color_format == 0 ? 1 : 3;
        ryx_aom_scale_source_and_references(rec, m->scaled, (int32_t)scs->encoder_bit_depth, planes, (int32_t)ssx(scs),
                                            (int32_t)ssy(scs), rec->packed_flag, PICTURE_BUFFER_DESC_FULL_MASK, 0);
        rec = m->scaled;
    }
    const uint8_t *src_planes[3] = {src->plane_y, src->plane_cb, src->plane_cr};
    const uint8_t *src_2bit[3]   = {src->plane_2bit_y, src->plane_2bit_cb, src->plane_2bit_cr};
    const uint8_t *rec_planes[3] = {rec->plane_y, rec->plane_cb, rec->plane_cr};
    for (int p = 0; p < 3; ++p) {
        const uint32_t s_stride = p ? src->stride_cb : src->stride_y;
        const uint32_t r_stride = p ? rec->stride_cb : rec->stride_y;
        const uint32_t sx = p ? ssx(scs) : 0, sy = p ? ssy(scs) : 0;
        // Offsets count samples, not bytes, from the plane start to the first picture sample. With
        // an origin of 64 by 64 and chroma halved both ways, a chroma plane starts 32 rows down
        // and 32 samples in.
        const size_t   s_off = (size_t)(src->origin_y >> sy) * s_stride + (src->origin_x >> sx);
        const size_t   r_off = (size_t)(rec->origin_y >> sy) * r_stride + (rec->origin_x >> sx);
        // A plane absent on either side leaves both views empty, and plane_sse then reports 0 for
        // it.
        if (!src_planes[p] || !rec_planes[p])
            continue;
        m->src[p].stride = s_stride;
        // A filtered picture is measured against the source it had before.
        const TfPictureState &tf    = ppcs->tf;
        const bool            saved = tf.tf_filtered && tf.tf_saved_src[p];
        // The saved plane is read with the source's stride and offset, so it must have the same
        // layout, padding included.
        m->src[p].p8                = (saved ? tf.tf_saved_src[p] : src_planes[p]) + s_off;
        // Saved low bits are used as they are, one sample per byte at the source's stride, whereas
        // the picture's own low bits are packed and have to be expanded below.
        if (saved && deep && tf.tf_saved_2bit[p]) {
            m->src[p].lsb        = tf.tf_saved_2bit[p] + s_off;
            m->src[p].lsb_stride = s_stride;
        } else if (!saved && deep && src_2bit[p]) {
            // The plane size includes the padding, so this gives all rows of the buffer: 2473984
            // samples at a stride of 2048 are 1208 rows. Expanding the whole plane keeps its
            // layout, and s_off fits the expanded copy too.
            const uint32_t rows = (p ? src->chroma_size : src->luma_size) / s_stride;
            m->unpacked[p]      = (uint8_t *)ryx_malloc((size_t)s_stride * rows);
            if (!m->unpacked[p])
                return UD_ErrorInsufficientResources;
            // Four samples per byte: the byte stride is a quarter of the sample stride.
            ryx_aom_unpack_2bit_compressed(src_2bit[p], (p ? src->stride_2bit_cb : src->stride_2bit_y) / 4u,
                                           m->unpacked[p], s_stride, rows);
            m->src[p].lsb        = m->unpacked[p] + s_off;
            m->src[p].lsb_stride = s_stride;
        }
        m->rec[p].stride = r_stride;
        // The cast comes before the offset is added because r_off counts samples; adding it to the
        // byte pointer would land halfway.
        if (rec->packed_flag)
            m->rec[p].p16 = reinterpret_cast<const uint16_t *>(rec_planes[p]) + r_off;
        else
            m->rec[p].p8 = rec_planes[p] + r_off;
    }
    return UD_ErrorNone;
}

// The sum needs 64 bits: a 10-bit difference can reach 1023, whose square over 1920x1080 samples
// adds up to about 2.2e12.
uint64_t plane_sse(const PlaneView &a, const PlaneView &b, uint32_t w, uint32_t h) {
    uint64_t sse = 0;
    if (!(a.p8 || a.p16) || !(b.p8 || b.p16))
        return 0;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const int64_t d = (int64_t)a.sample(r, c) - (int64_t)b.sample(r, c);
            sse += (uint64_t)(d * d);
        }
    return sse;
}

// Mean window SSIM of two plane views; windows of 8x8 every 4 samples.
double ssim_plane(const PlaneView &x, const PlaneView &y, uint32_t w, uint32_t h, uint32_t bit_depth,
                  uint32_t shift) {
    // Past this test both sizes are at least 9, so at least one window fits and the final division
    // never has a zero count.
    if (w <= 8 || h <= 8)
        return NAN;
    double   total = 0;
    uint32_t count = 0;
    // Windows that would cross the edge are left out. A width of 18 has windows starting at 0, 4
    // and 8, so columns 16 and 17 are in none of them.
    for (uint32_t r = 0; r + 8 <= h; r += 4)
        for (uint32_t c = 0; c + 8 <= w; c += 4) {
            int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            for (uint32_t i = 0; i < 8; ++i)
                for (uint32_t j = 0; j < 8; ++j) {
                    const int64_t a = x.sample(r + i, c + j), b = y.sample(r + i, c + j);
                    sx += a;
                    sy += b;
                    sxx += a * a;
                    syy += b * b;
                    sxy += a * b;
                }
            // Sums scale with the sample and products with its square, hence the double shift.
            // With shift 2, a flat window of 400 has sums 25600 and 10240000, which become 6400
            // and 640000, those of a flat window of 100.
            total += ryx_ssim_similarity(sx >> shift, sy >> shift, sxx >> (2 * shift), syy >> (2 * shift),
                                         sxy >> (2 * shift), 64, bit_depth);
            ++count;
        }
    return total / count;
}

} // namespace

extern "C" double ryx_ssim_similarity(int64_t sx, int64_t sy, int64_t sxx, int64_t syy, int64_t sxy, int64_t n,
                                      uint32_t bit_depth) {
    int64_t k1 = 0, k2 = 0;
    if (bit_depth == 8) {
        k1 = 26634;
        k2 = 239708;
    } else if (bit_depth == 10) {
        k1 = 428658;
        k2 = 3857925;
    } else if (bit_depth == 12) {
        k1 = 6868593;
        k2 = 61817334;
    }
    // The formula works on sums instead of means, so each term is n * n times larger and the
    // constants must grow alike. For the 64-sample windows n * n is 4096, which the shift by 12
    // cancels, leaving k1 and k2 unchanged.
    const int64_t q  = n * n;
    const double  c1 = (double)((q * k1) >> 12), c2 = (double)((q * k2) >> 12);
    const double  x = (double)sx, y = (double)sy, nn = (double)n;
    // Identical windows make numerator and denominator equal, giving 1. In a flat window nn * sxx
    // equals x * x, so c2 alone keeps the second factor of the denominator from zero.
    return ((2 * x * y + c1) * (2 * nn * (double)sxy - 2 * x * y + c2)) /
        ((x * x + y * y + c1) * (nn * (double)sxx - x * x + nn * (double)syy - y * y + c2));
}

extern "C" double ssim_plane_8bit(const uint8_t *src, uint32_t src_stride, const uint8_t *rec, uint32_t rec_stride,
                                  uint32_t w, uint32_t h) {
    PlaneView x, y;
    x.p8     = src;
    x.stride = src_stride;
    y.p8     = rec;
    y.stride = rec_stride;
    return ssim_plane(x, y, w, h, 8, 0);
}

// The constants are those of 10 bits whatever the shift; the shift only scales the window sums
// down.
extern "C" double ssim_plane_16bit(const uint16_t *src, uint32_t src_stride, const uint16_t *rec, uint32_t rec_stride,
                                   uint32_t w, uint32_t h, uint32_t shift) {
    PlaneView x, y;
    x.p16    = src;
    x.stride = src_stride;
    y.p16    = rec;
    y.stride = rec_stride;
    return ssim_plane(x, y, w, h, 10, shift);
}

extern "C" int32_t ryx_aom_psnr_calculations(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t free_flag) {
    (void)free_flag; // the saved unfiltered planes live until the SSIM is measured
    Measured      m;
    const int32_t rc = prepare(pcs, scs, &m);
    if (rc != UD_ErrorNone)
        return rc;
    const UdPictureBufferDesc *src = unscaled_source_picture(pcs->ppcs);
    // Samples added on the right and at the bottom to pad the input are not counted: a width of
    // 1928 with 8 padded columns is measured over 1920, and over 960 in halved chroma.
    const uint32_t             w   = src->width - scs->max_input_pad_right;
    const uint32_t             h   = src->height - scs->max_input_pad_bottom;
    PictureParentControlSet   *ppcs = pcs->ppcs;
    ppcs->stat_sse[0]               = plane_sse(m.rec[0], m.src[0], w, h);
    // The results are stored in the order Y, Cr, Cb, while the views are ordered Y, Cb, Cr, so the
    // last two indices are crossed on purpose here and in the SSIM function.
    ppcs->stat_sse[1]               = plane_sse(m.rec[2], m.src[2], w >> ssx(scs), h >> ssy(scs));
    ppcs->stat_sse[2]               = plane_sse(m.rec[1], m.src[1], w >> ssx(scs), h >> ssy(scs));
    ppcs->luma_sse                  = ppcs->stat_sse[0];
    return UD_ErrorNone;
}

extern "C" int32_t ryx_aom_ssim_calculations(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t free_flag) {
    Measured      m;
    const int32_t rc = prepare(pcs, scs, &m);
    if (rc != UD_ErrorNone)
        return rc;
    const UdPictureBufferDesc *src  = unscaled_source_picture(pcs->ppcs);
    const uint32_t             bd   = scs->encoder_bit_depth > 8 ? 10 : 8;
    PictureParentControlSet   *ppcs = pcs->ppcs;
    const uint32_t             cw = (uint32_t)scs->chroma_width, ch = (uint32_t)scs->chroma_height;
    // Luma is measured over the full source size, padded input columns and rows included, unlike
    // the PSNR sums; the chroma size comes from the sequence.
    ppcs->stat_ssim[0]              = ssim_plane(m.src[0], m.rec[0], src->width, src->height, bd, 0);
    ppcs->stat_ssim[1]              = ssim_plane(m.src[2], m.rec[2], cw, ch, bd, 0);
    ppcs->stat_ssim[2]              = ssim_plane(m.src[1], m.rec[1], cw, ch, bd, 0);
    // This must stay after the last ssim_plane call, since the source views may point into the
    // saved planes. For the same reason a caller wanting both measures takes the PSNR first.
    if (free_flag)
        ryx_aom_free_psnr_ssim_buffers(pcs, scs);
    return UD_ErrorNone;
}

extern "C" void ryx_aom_free_psnr_ssim_buffers(PictureControlSet *pcs, const SequenceControlSet *scs) {
    (void)scs;
    free_saved_source(pcs->ppcs);
}
