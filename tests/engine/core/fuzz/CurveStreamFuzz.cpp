// Curve-data streams from patch files and host state: any bytes must load or
// fail cleanly, always leaving curve data attached; what loads must save,
// reload and save again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/EngineMessage.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

static void Save(SynthState* synth, ByteBuffer* buffer) {
    StreamRecord writer = StreamRecordForWriting(buffer);
    EngineMessage(synth, kEngineMessageShapesSave, 0, &writer);
    if (writer.error != 0) {
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SynthState synth{};
    EngineMessage(&synth, kEngineMessageShapesCreate, 0, nullptr);
    MemoryStream stream = MemoryStreamOverBytes(data, size);
    StreamRecord record = StreamRecordForReading(&stream);
    EngineMessage(&synth, kEngineMessageShapesLoad, 0, &record);
    if (!synth.shapes) {
        std::abort();
    }
    if (record.error == 0) {
        ByteBuffer first{}, second{};
        Save(&synth, &first);
        SynthState again{};
        MemoryStream reread = MemoryStreamOverBuffer(&first);
        StreamRecord reader = StreamRecordForReading(&reread);
        EngineMessage(&again, kEngineMessageShapesLoad, 0, &reader);
        if (reader.error != 0) {
            std::abort();
        }
        Save(&again, &second);
        if (first.length != second.length || std::memcmp(first.data, second.data, first.length) != 0) {
            std::abort();
        }
        ByteBufferFree(&first);
        ByteBufferFree(&second);
        EngineMessage(&again, kEngineMessageShapesFree, 0, nullptr);
    }
    EngineMessage(&synth, kEngineMessageShapesFree, 0, nullptr);
    return 0;
}
