#pragma once

// Link messages a hostile host may send: JSON texts of a chosen size whose
// shape makes a naive reader spend memory or time out of all proportion to
// their bytes. Written from the bytes alone (no project code), so the tests,
// the benchmarks and the fuzz seeds can share them.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test
{
    struct HostileMessage
    {
        const char* shape;
        std::string text;
    };

    namespace hostile
    {
        // libstdc++'s std::hash for strings is its 64-bit Murmur variant with a
        // fixed seed, and every step of it can be undone: for any 8 first bytes,
        // there is one second 8-byte block that brings a 16-byte key to a
        // chosen state, and so to one hash shared by every key made this way.
        constexpr uint64_t murmurMultiplier = 0xc6a4a7935bd1e995ULL;
        constexpr uint64_t libstdcxxSeed = 0xc70f6907ULL;

        inline uint64_t shiftMix (uint64_t v) { return v ^ (v >> 47); }

        inline uint64_t multiplicativeInverse (uint64_t odd)
        {
            uint64_t x = odd; // correct to 3 bits; each step doubles them
            for (int i = 0; i < 5; ++i)
                x *= 2 - odd * x;
            return x;
        }

        inline uint64_t mixBlock (uint64_t block) { return shiftMix (block * murmurMultiplier) * murmurMultiplier; }

        inline uint64_t unmixBlock (uint64_t mixed)
        {
            const auto inverse = multiplicativeInverse (murmurMultiplier);
            return shiftMix (mixed * inverse) * inverse;
        }

        /** The index-th 16-byte key whose std::hash<std::string_view> is the
            same as that of every other key this function makes (on libstdc++;
            callers check that it holds). */
        inline std::string collidingKey (uint64_t index)
        {
            constexpr uint64_t targetState = 0x5eed5eed5eed5eedULL;
            char first[8];
            for (int i = 0; i < 8; ++i, index /= 26)
                first[i] = (char) ('a' + index % 26);

            uint64_t firstBlock = 0;
            std::memcpy (&firstBlock, first, 8);
            const uint64_t afterFirst = ((libstdcxxSeed ^ (16 * murmurMultiplier)) ^ mixBlock (firstBlock)) * murmurMultiplier;
            const uint64_t wanted = targetState * multiplicativeInverse (murmurMultiplier);
            const uint64_t secondBlock = unmixBlock (wanted ^ afterFirst);

            std::string key (first, 8);
            key.append (reinterpret_cast<const char*> (&secondBlock), 8);
            return key;
        }

        /** A key's bytes as the body of a JSON string. */
        inline std::string escaped (std::string_view bytes)
        {
            static constexpr char hex[] = "0123456789abcdef";
            std::string text;
            for (const char c : bytes)
            {
                const auto byte = (unsigned char) c;
                if (c == '"' || c == '\\')
                {
                    text += '\\';
                    text += c;
                }
                else if (byte < 0x20)
                {
                    text += "\\u00";
                    text += hex[byte >> 4];
                    text += hex[byte & 15];
                }
                else
                {
                    text += c;
                }
            }
            return text;
        }

        /** An object of as many members as fit in `bytes`, each "key":0 with the
            keys that makeKey gives for 0, 1, 2... */
        inline std::string objectOfKeys (size_t bytes, const std::function<std::string (uint64_t)>& makeKey)
        {
            std::string text = "{";
            for (uint64_t i = 0;; ++i)
            {
                const auto member = "\"" + escaped (makeKey (i)) + "\":0";
                if (text.size() + member.size() + 2 > bytes)
                    break;
                if (i > 0)
                    text += ',';
                text += member;
            }
            return text + "}";
        }

        /** An array of copies of `element` filling at most `bytes`. */
        inline std::string arrayOf (size_t bytes, const std::string& element)
        {
            const auto count = (bytes - 1) / (element.size() + 1);
            std::string text = "[";
            text.reserve (bytes);
            for (size_t i = 0; i < count; ++i)
            {
                if (i > 0)
                    text += ',';
                text += element;
            }
            return text + "]";
        }
    } // namespace hostile

    inline std::string repeated (std::string_view piece, size_t count)
    {
        std::string text;
        text.reserve (piece.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    }

    /** Each shape of hostile message, at most `bytes` long (at least a few
        KiB): an object, as every message is, whose last member "pad" holds the
        shape, so that a reader that only asks for an object accepts it. The
        members before it are those of `members` (compact JSON without braces). */
    inline std::vector<HostileMessage> hostileMessages (size_t bytes, const std::string& members = R"("msg":"hello")")
    {
        const std::string head = "{" + members + R"(,"pad":)";
        const auto room = bytes - head.size() - 1;
        const auto message = [&] (const std::string& value) { return head + value + "}"; };

        std::string arrayOf33 = "[0";
        for (int i = 1; i < 33; ++i)
            arrayOf33 += ",0";
        arrayOf33 += "]";

        return {
            { "a flat array of zeros", message (hostile::arrayOf (room, "0")) },
            { "arrays of 33 zeros", message (hostile::arrayOf (room, arrayOf33)) },
            { "nesting as deep as the bytes allow", message (repeated ("[", room / 2) + repeated ("]", room / 2)) },
            { "an object of distinct keys",
              message (hostile::objectOfKeys (room, [] (uint64_t i) { return "k" + std::to_string (i); })) },
            { "an object of keys that share one hash", message (hostile::objectOfKeys (room, hostile::collidingKey)) },
            { "one string of escapes", message ("\"" + repeated ("\\u0001", (room - 2) / 6) + "\"") },
            { "one number of a million digits", message ("0." + std::string (room - 2, '7')) },
        };
    }
} // namespace tavro::test
