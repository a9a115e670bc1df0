/*
 * Checks that reading a named argument from a call whose payload is raw bytes throws
 * ArgumentError, with the exact text for a required key and just the exception type for an
 * optional one.
 */
#include "channel/command_args.hpp"

#include <string>

#include <gtest/gtest.h>

using corvane::CallBytes;
using corvane::CallPayload;
using corvane::Json;

namespace {

TEST(CommandArgs, BytesPayloadFailsEveryKeyIncludingOptionalOnes) {
    const CallPayload bytes = CallBytes{1, 2, 3};
    try {
        corvane::ArgumentReader("cancel_download", bytes).string("downloadId");
        ADD_FAILURE() << "decoded a bytes payload";
    } catch (const corvane::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "invalid args `downloadId` for command `cancel_download`: command cancel_download "
                               "expected a value for key downloadId but the IPC call used a bytes payload");
    }
    // An optional key does not count as merely absent here: the reader throws instead of returning
    // an empty value.
    corvane::ArgumentReader reader("open_in_mpv", bytes);
    EXPECT_THROW(reader.optional_string("thumbnail"), corvane::ArgumentError);
}

} // namespace
