/*
 * Computes SHA-256 through one libcrypto context, held from constructor to destructor. The
 * constructor and finish() both call start(), so update() always has an open digest to add to.
 */
#include "platform/core/sha256.h"

#include "base/assert.h"

#include <openssl/evp.h>

namespace sp {

struct Sha256::Context {
    EVP_MD_CTX* md;
};

Sha256::Sha256()
    : m_context(new Context { EVP_MD_CTX_new() })
{
    SP_ASSERT(m_context->md);
    start();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context->md);
    delete m_context;
}

void Sha256::start()
{
    // Fails only when libcrypto cannot allocate: the digest is then unusable.
    int started = EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
    SP_ASSERT(started == 1);
}

void Sha256::update(void const* data, std::size_t size)
{
    // An empty view may carry a null pointer, so it returns before reaching libcrypto; the digest
    // is unchanged.
    if (size == 0)
        return;
    int added = EVP_DigestUpdate(m_context->md, data, size);
    SP_ASSERT(added == 1);
}

Sha256::Digest Sha256::finish()
{
    Digest digest {};
    unsigned int length = 0;
    int finished = EVP_DigestFinal_ex(m_context->md, digest.data(), &length);
    SP_ASSERT(finished == 1 && length == digest.size());
    start();
    return digest;
}

} // namespace sp
