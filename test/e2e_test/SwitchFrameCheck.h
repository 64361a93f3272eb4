/* Where a switch-frame setting must code its switch frames, worked out from
 * the setting alone, and the frame types a stream actually codes, read from
 * its frame headers. The switch-frame suite holds each stream to them. */
#ifndef RYX_E2E_SWITCH_FRAME_CHECK_H
#define RYX_E2E_SWITCH_FRAME_CHECK_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/obu_walk.h"

namespace ryx_av1_e2e_test {

/* The rule's inputs: the prediction structure (1 low delay, 2 random
 * access), the switch-frame mode (1 strict, 2 nearest), the distance in
 * pictures (0: off) and the hierarchical levels (mini-GOPs of 2^levels). */
struct SwitchFrameRule {
    uint32_t pred_structure = 2, mode = 2, distance = 0, levels = 0;
};

/* The switch frames (picture numbers, ascending) of a stream of `pictures`
 * pictures with key pictures `keys` (ascending, picture 0 first). Only the
 * pictures up to `checked_through` are predicted: each key picture starts
 * mini-GOPs of 2^levels pictures, and a trailing mini-GOP cut short by the
 * next key picture or the end of the stream codes a structure of its own. */
struct SwitchFrameExpectation {
    std::vector<uint64_t> switches;
    uint64_t              checked_through = 0;
};
SwitchFrameExpectation expected_switch_frames(const SwitchFrameRule &rule, uint64_t pictures,
                                              const std::vector<uint64_t> &keys);

/* One coded (not shown-again) frame: its picture number, unwrapped from the
 * order hint, and its frame type (0 key, 1 inter, 2 intra-only, 3 switch). */
struct CodedFrame {
    uint64_t picture;
    uint32_t frame_type;
};

/* Reads the frame headers of a stream packet by packet. */
class CodedFrameLog {
  public:
    void add_packet(const std::vector<uint8_t> &packet);
    const std::vector<CodedFrame> &frames() const { return frames_; }
    /* Whether every frame header parsed and carried an order hint. */
    bool readable() const { return readable_; }
    void clear() { *this = CodedFrameLog(); }

  private:
    obu_walk::Walker        walker_;
    std::vector<CodedFrame> frames_;
    bool                    readable_ = true;
};

/* The failures of a stream against its setting's rule, one text each:
 * a missing or extra switch frame (with its picture number), an unreadable
 * header, a setting whose switch frames cannot be predicted. Empty: the
 * stream codes switch frames exactly where the rule puts them. `note` gets
 * a line naming a setting whose distance reaches no picture. */
std::vector<std::string> check_switch_frames(const SwitchFrameRule &rule, uint64_t pictures, const CodedFrameLog &log,
                                             std::string *note);

} // namespace ryx_av1_e2e_test

#endif
