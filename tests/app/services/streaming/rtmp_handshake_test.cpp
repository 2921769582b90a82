/*
 * Checks the client's side of the RTMP handshake: the hello it opens with, and how it takes the
 * server's answer from the front of an input buffer and prepares its reply.
 */
#include "services/streaming/rtmp_handshake.h"

#include <gtest/gtest.h>

TEST(RtmpHandshake, ClientHelloIsVersionZeroFieldsAndRandomBytes)
{
    const QByteArray first = RtmpHandshake::clientHello();
    const QByteArray second = RtmpHandshake::clientHello();
    // 1 version byte + 8 zero bytes + 1528 random bytes = 1537.
    ASSERT_EQ(first.size(), 1537);
    EXPECT_EQ(first[0], char(3));
    EXPECT_EQ(first.mid(1, 8), QByteArray(8, '\0'));
    EXPECT_NE(first.mid(9), second.mid(9)) << "the random part must differ between connections";
}

TEST(RtmpHandshake, WaitsForAllOfTheServerBytesThenEchoesS1)
{
    QByteArray s1(1536, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values and can't be mistaken for the 'x'
    // filling of S2.
    for (int i = 0; i < s1.size(); ++i)
        s1[i] = char(i * 7);
    const QByteArray server = QByteArray(1, char(3)) + s1 + QByteArray(1536, 'x') + QByteArray("\x02rest", 5);

    RtmpHandshake handshake;
    QByteArray input = server.left(3072);  // one byte short of S2
    EXPECT_FALSE(handshake.receive(input));
    EXPECT_EQ(input.size(), 3072) << "nothing is taken before the whole answer is there";
    EXPECT_TRUE(handshake.reply().isEmpty());

    input = server;
    ASSERT_TRUE(handshake.receive(input));
    EXPECT_TRUE(handshake.done());
    EXPECT_EQ(handshake.reply(), s1);
    EXPECT_EQ(input, QByteArray("\x02rest", 5)) << "chunk data after S2 stays for the chunk reader";
}
