/*
 * Creates the media engine: a factory set through KivoSetMediaEngineFactoryForTests takes
 * precedence, and without one a new KivoMediaEngineImpl is returned.
 */
#include "kivo_log.h"
#include "kivo_media_engine.h"
#include "kivo_media_engine_impl.h"

#include <memory>
#include <mutex>

namespace kivo {
namespace {

std::mutex g_factoryMutex;
KivoMediaEngineFactory* g_factory = nullptr;

}  // namespace

void KivoSetMediaEngineFactoryForTests(KivoMediaEngineFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  delete g_factory;
  g_factory = factory ? new KivoMediaEngineFactory(std::move(factory)) : nullptr;
}

KivoMediaEngine* KivoMediaEngine_create() {
  KivoMediaEngineFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // The factory is copied under the lock and called outside it, so replacing it meanwhile cannot
    // destroy the one being called.
    if (g_factory) factory = *g_factory;
  }
  if (factory) {
    KLOGI("[KivoMediaEngine] create media-engine");
    return factory();
  }
  auto* engine = new KivoMediaEngineImpl();
  KLOGI("[KivoMediaEngine] create media-engine");
  return engine;
}

}  // namespace kivo
