/*
 * Checks the byte-order helpers at odd offsets of one small buffer, where later writes overlap
 * earlier ones, so each value is read back before the next is written.
 */
#include "core/base/byte_order.h"

#include <gtest/gtest.h>

using namespace quil;

TEST(ByteOrder, RoundTripsEachOrderAtAnyAlignment)
{
    uint8_t buf[9] = {};
    write_u32_be(buf + 1, 0x01020304);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(read_be32(buf + 1), 0x01020304u);
    write_u32_le(buf + 3, 0xA1B2C3D4);
    EXPECT_EQ(buf[3], 0xD4);
    EXPECT_EQ(read_le32(buf + 3), 0xA1B2C3D4u);
    write_u16_be(buf + 5, 0xBEEF);
    EXPECT_EQ(read_be16(buf + 5), 0xBEEF);
    write_u16_le(buf + 7, 0xBEEF);
    EXPECT_EQ(read_le16(buf + 7), 0xBEEF);
    EXPECT_EQ(byte_swap32(0x11223344), 0x44332211u);
}
