/*
 * First-pass statistics: the 56-byte record, the totals, the output array
 * and its growth while readers walk the look-ahead records, and the
 * application's buffer of a final pass.
 */
#include <string.h>

#include <atomic>
#include <memory>
#include <thread>

#include "picture/encode_context.h"
#include "rate_control/firstpass.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pcs.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

// The context, sequence set and parent set that the statistics functions reach through one
// another, each value-initialised, so a field that no test sets reads zero. A constructor cannot
// hold a fatal gtest assertion, so the outcome goes into ok and every test asserts it before
// touching the context.
struct StatsFixture {
    std::unique_ptr<EncodeContext>           ec{new EncodeContext()};
    std::unique_ptr<SequenceControlSet>      scs{new SequenceControlSet()};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    bool                                     ok;
    StatsFixture() {
        ok                 = encode_context_ctor(ec.get(), nullptr) == UD_ErrorNone;
        scs->encode_context = ec.get();
        ppcs->scs           = scs.get();
    }
    // Runs before the unique_ptr members are destroyed, so the context's contents are released
    // while the context itself still exists.
    ~StatsFixture() { encode_context_dtor(ec.get()); }
};

// Copies the bytes out, so a field can be read at any offset without alignment or aliasing
// trouble. The offsets are spelled out in the test because it pins the byte layout, not the
// struct's member names.
template <class T> T field(const uint8_t *rec, size_t offset) {
    T v;
    memcpy(&v, rec + offset, sizeof(v));
    return v;
}

TEST(FirstPassStatsTest, RecordBytesAndTotals) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    f.scs->static_config.pass = 1;
    const int n               = 5;
    double    durations       = 0;
    for (int p = 0; p < n; ++p) {
        f.ppcs->picture_number           = (uint64_t)p;
        // Each picture gets its own duration, size and qindex, so a record written to the wrong
        // slot fails the comparison.
        const double                duration = 333333.0 + p;
        const FirstPassFrameResults r        = {p, 1000 * (p + 1), (uint8_t)(100 + p), 140, (uint8_t)(p % 3)};
        write_firstpass_stats(f.ppcs.get(), (uint64_t)p, duration, &r);
        durations += duration;
    }
    // The total goes in behind the last picture's record: with picture number 4 it becomes entry
    // 5, which makes the size 6.
    f.ppcs->picture_number = n - 1;
    write_firstpass_total(f.ppcs.get());
    ASSERT_EQ(f.ec->stats_out.size, (size_t)n + 1);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(f.ec->stats_out.stat);
    for (int p = 0; p < n; ++p) {
        const uint8_t *rec = bytes + 56 * p;
        EXPECT_EQ(field<double>(rec, 0), (double)p);
        EXPECT_EQ(field<double>(rec, 8), 0.0);
        EXPECT_EQ(field<double>(rec, 16), 333333.0 + p);
        EXPECT_EQ(field<double>(rec, 24), 1.0);
        EXPECT_EQ(field<int64_t>(rec, 32), p);
        EXPECT_EQ(field<int64_t>(rec, 40), 1000 * (p + 1));
        EXPECT_EQ(rec[48], 100 + p);
        EXPECT_EQ(rec[49], 140);
        EXPECT_EQ(rec[50], p % 3);
        // The last field ends at byte 50; the rest of the 56 bytes must be zero and not leftover
        // memory.
        for (int i = 51; i < 56; ++i) EXPECT_EQ(rec[i], 0);
    }
    const uint8_t *total = bytes + 56 * n;
    EXPECT_EQ(field<double>(total, 0), 0.0 + 1 + 2 + 3 + 4);
    // A reset record starts with a duration of 1.0, not 0, and the total keeps that extra one: 1 +
    // 1666675 here. The values are whole numbers far below 2^53, so the doubles compare exactly.
    EXPECT_EQ(field<double>(total, 16), 1.0 + durations);
    EXPECT_EQ(field<double>(total, 24), (double)n);
    for (int i = 32; i < 56; ++i) EXPECT_EQ(total[i], 0);
    // Accumulation and subtraction touch the four summed fields only.
    FirstPassStats a, b;
    reset_firstpass_stats(&a);
    // Record 1 is used because its picture number is 1: the zero expected in the sum then shows
    // that the number was not added.
    memcpy(&b, bytes + 56, sizeof(b));
    accumulate_firstpass_stats(&a, &b);
    EXPECT_EQ(a.duration, 1.0 + b.duration);
    EXPECT_EQ(a.picture_number, 0);
    subtract_firstpass_stats(&a, &b);
    EXPECT_EQ(a.duration, 1.0);
    EXPECT_EQ(a.count, 0.0);
}

// The steps share one context and must run in order, each starting from the array the one before
// left. Growth comes when index + 1 reaches the capacity, not when it passes it: index 98 still
// fits in 100, index 99 already grows. The new capacities agree with one and a half times the
// index, rounded down: 99 gives 148 and 147 gives 220.
TEST(FirstPassStatsTest, OutputGrowsTo100ThenByHalf) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    FirstPassStats rec;
    reset_firstpass_stats(&rec);
    const struct {
        uint64_t index;
        size_t   size, capacity;
    } steps[] = {{0, 1, 100}, {50, 51, 100}, {98, 99, 100}, {99, 100, 148}, {146, 147, 148}, {147, 148, 220}};
    for (const auto &s : steps) {
        rec.frame = (double)s.index;
        store_stats_output(f.ec.get(), &rec, s.index);
        // The size is the highest index plus one, even when the entries between were skipped.
        EXPECT_EQ(f.ec->stats_out.size, s.size) << s.index;
        EXPECT_EQ(f.ec->stats_out.capacity, s.capacity) << s.index;
        EXPECT_EQ(f.ec->stats_out.stat[s.index].frame, (double)s.index);
    }
    EXPECT_EQ(f.ec->stats_out.stat[50].frame, 50.0); // kept across the growths
    EXPECT_EQ(f.ec->stats_out.stat[49].count, 0.0); // never written: zero
    // A failed growth drops the record and says so.
    LogCapture log;
    // Index 1000 lies beyond the capacity of 220, so this store has to allocate. The failure is
    // switched off again right after the call, so that no later allocation is hit.
    ryx_alloc_fail_at(1);
    store_stats_output(f.ec.get(), &rec, 1000);
    ryx_alloc_fail_at(0);
    EXPECT_EQ(f.ec->stats_out.size, 148u);
    EXPECT_NE(log.text().find("realloc_stats_out request 1001 entries failed failed\n"), std::string::npos);
    EXPECT_NE(log.text().find("allocate memory failed, at Source/Lib/Codec/firstpass:71"), std::string::npos);
}

// Look-ahead records live in the output; readers walk them under the buffer's
// mutex while the writer grows the array.
TEST(FirstPassStatsTest, LookaheadRecordsMoveWithTheOutputWhileRead) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    FirstPassStatsBuffer *buf = &f.ec->stats_buf_ctx;
    // Ties the look-ahead pointers to the output array, and has to be done before the reader
    // starts.
    stats_buffer_use_output(buf, &f.ec->stats_out);
    // Enough records to take the array through many growths past its first 100 entries while the
    // reader is running.
    const uint64_t    count = 3000;
    std::atomic<bool> done{false};
    std::atomic<int>  bad{0};
    // No fatal assertion may stand between here and the join: returning early would destroy a
    // joinable thread, which ends the whole program. The reader therefore only counts mismatches,
    // and they are checked after the join.
    std::thread       reader([&] {
        while (!done.load()) {
            mutex_lock(buf->mutex);
            // The start may still be null before the first record is written; such a round checks
            // nothing.
            if (buf->stats_in_start) {
                for (const FirstPassStats *p = buf->stats_in_start; p < buf->stats_in_current; ++p)
                    if (p->frame != (double)(p - buf->stats_in_start) || p->count != 1.0)
                        ++bad;
                if (buf->stats_in_current > buf->stats_in_buf_end)
                    ++bad;
            }
            mutex_unlock(buf->mutex);
        }
    });
    for (uint64_t p = 0; p < count; ++p) {
        f.ppcs->picture_number = p;
        f.ppcs->frame_duration = 1.0;
        write_lookahead_stats(f.ppcs.get());
    }
    // Must come before the join, or the reader would loop for ever.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // After the last growth the pointers must follow the array's present address, not one it has
    // left.
    EXPECT_EQ(buf->stats_in_start, f.ec->stats_out.stat);
    EXPECT_EQ(buf->stats_in_current, f.ec->stats_out.stat + count);
    EXPECT_EQ(f.ec->stats_out.size, count);
}

TEST(FirstPassStatsTest, FinalPassReadsOnlyItsRecords) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    const uint64_t n = 4;
    // One record per picture, then the total, which is known only by being last.
    FirstPassStats recs[n + 1];
    memset(recs, 0, sizeof(recs));
    for (uint64_t p = 0; p < n; ++p) recs[p].picture_number = (int64_t)p;
    recs[n].count = (double)n;
    // Null means the buffer is accepted; anything else is a refusal.
    EXPECT_EQ(check_pass2_stats(recs, sizeof(recs)), nullptr);
    FirstPassStatsBuffer *buf = &f.ec->stats_buf_ctx;
    stats_buffer_set_input(buf, recs, sizeof(recs));
    EXPECT_EQ(buf->stats_in_current, recs + n);
    for (uint64_t p = 0; p < n; ++p) EXPECT_EQ(firstpass_input_record(buf, p), recs + p);
    // Index n is the total, which is never handed out as a picture's record.
    EXPECT_EQ(firstpass_input_record(buf, n), nullptr);
    EXPECT_EQ(firstpass_input_record(buf, 1000), nullptr);
    // Buffers the final pass refuses.
    EXPECT_NE(check_pass2_stats(recs, 111), nullptr); // under two records
    EXPECT_NE(check_pass2_stats(nullptr, 0), nullptr);
    recs[n].count = 0.0;
    EXPECT_NE(check_pass2_stats(recs, sizeof(recs)), nullptr);
    // A nonzero count again, so that only the layer can cause the next refusal. The last check
    // below also shows that the count need not match the number of records: 1.0 passes with four.
    recs[n].count          = 1.0;
    // Layer 5 is the highest accepted, so 6 and 5 test both sides of the limit.
    recs[2].temporal_layer_index = 6;
    EXPECT_NE(check_pass2_stats(recs, sizeof(recs)), nullptr);
    recs[2].temporal_layer_index = 5;
    EXPECT_EQ(check_pass2_stats(recs, sizeof(recs)), nullptr);
    // A buffer too short to hold the total gives no record at all.
    stats_buffer_set_input(buf, recs, 55);
    EXPECT_EQ(firstpass_input_record(buf, 0), nullptr);
    EXPECT_EQ(buf->stats_in_current, nullptr);
}

} // namespace

namespace {

TEST(FirstPassStatsTest, FinalPassCopiesRecordFieldsAndReportsOrder) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    FirstPassStats recs[3];
    memset(recs, 0, sizeof(recs));
    recs[0].picture_number = 0, recs[0].frame_size_bits = 1234, recs[0].base_qindex = 77;
    recs[0].config_qindex = 140, recs[0].temporal_layer_index = 3;
    recs[1].picture_number = 5; // out of order
    recs[2].count          = 2.0;
    stats_buffer_set_input(&f.ec->stats_buf_ctx, recs, sizeof(recs));
    LogCapture log;
    f.ppcs->picture_number = 0;
    read_firstpass_picture_stats(f.ppcs.get());
    EXPECT_EQ(f.ppcs->first_pass_stats.frame_size_bits, 1234);
    EXPECT_EQ(f.ppcs->first_pass_stats.base_qindex, 77);
    EXPECT_EQ(f.ppcs->first_pass_stats.temporal_layer_index, 3);
    // Checked before the next read, since the captured text would then hold that read's message
    // too.
    EXPECT_EQ(log.text(), "");
    f.ppcs->picture_number = 1;
    read_firstpass_picture_stats(f.ppcs.get());
    // A record whose number does not match is reported but copied all the same.
    EXPECT_EQ(f.ppcs->first_pass_stats.picture_number, 5);
    EXPECT_NE(log.text().find("Error reading data in multi pass encoding\n"), std::string::npos);
    // Picture 2 has no record (it is the total): nothing is read.
    f.ppcs->picture_number = 2;
    // A marker value: it survives only if the read leaves the earlier statistics alone.
    f.ppcs->first_pass_stats.base_qindex = 9;
    read_firstpass_picture_stats(f.ppcs.get());
    EXPECT_EQ(f.ppcs->first_pass_stats.base_qindex, 9);
}

TEST(FirstPassStatsTest, LookaheadWindowsCountEachRecordOnce) {
    StatsFixture f;
    ASSERT_TRUE(f.ok);
    FirstPassStatsBuffer *buf = &f.ec->stats_buf_ctx;
    stats_buffer_use_output(buf, &f.ec->stats_out);
    for (uint64_t p = 0; p < 10; ++p) {
        f.ppcs->picture_number = p;
        f.ppcs->frame_duration = 10.0;
        write_lookahead_stats(f.ppcs.get());
    }
    // The windows overlap, as those of successive pictures do: records 3 to 5 lie in both of the
    // first two, yet the count ends at 10 for ten records.
    accumulate_lookahead_stats(buf, 0, 6);
    accumulate_lookahead_stats(buf, 3, 9);
    accumulate_lookahead_stats(buf, 8, 40); // past the written records: stops there
    EXPECT_EQ(buf->total_stats->count, 10.0);
    // The total starts from the reset duration of 1.0, and ten records of 10.0 follow.
    EXPECT_EQ(buf->total_stats->duration, 1.0 + 100.0);
    // The totals have reached record 9, the last one written, although the third window asked for
    // up to 40.
    EXPECT_EQ(buf->last_index, 9);
}

} // namespace
