// The pages' way to the speakers: an AudioWorklet (audio_worklet.js) that plays the frames the
// page writes ahead of it. Cross-origin isolated pages share a ring with it (SharedArrayBuffer);
// other pages post it the frames. Where a page has no AudioWorklet at all (not a secure
// context), a ScriptProcessorNode plays the same queue on the page's thread.
//
//     const sink = new OrvoAudioSink(context);        // context: a running AudioContext
//     sink.write(int16Frames, frames);                  // interleaved 16-bit stereo
//     sink.wanted(leadSeconds);                         // frames to write to keep that lead
//     sink.played();                                    // frames heard, by the audio clock
//
// The played count moves with the audio clock (the processor's reads, and the context's time
// since the last of them), so a page's position is what is heard, not what was written.
"use strict";

class OrvoAudioSink {
  // memory: where the program keeps the ring itself in its shared memory ({buffer, control,
  // data, capacity}: the counters' and the 16-bit frames' byte offsets, and the frames it
  // holds); the program then writes the frames and the sink only plays them.
  constructor(context, {capacitySeconds = 1, memory = null} = {}) {
    this.context = context;
    this.rate = context.sampleRate;
    this.capacity = Math.ceil(capacitySeconds * this.rate);
    this.written = 0;     // frames written since the last flush
    this.base = 0;        // the processor's read count at the last flush
    this.read = 0;        // the processor's reads, as last known
    this.readFrame = 0;   // the audio frame at which it made them
    this.underruns = 0;   // render quanta that found too little to play
    this.peak = 0;        // the loudest sample so far, 0..32768
    this.node = null;
    this.closed = false;
    this.mode = "loading";
    const isolated = globalThis.crossOriginIsolated && typeof SharedArrayBuffer === "function";
    this.memory = memory;
    if (context.audioWorklet) {
      const url = OrvoAudioSink.workletUrl || "audio_worklet.js";
      this.ready = context.audioWorklet.addModule(url).then(
          () => this.connectWorklet(isolated || memory !== null));
    } else {
      this.connectScriptProcessor();
      this.ready = Promise.resolve();
    }
    this.ready.catch((e) => {
      this.mode = "failed";
      this.error = String(e);
    });
  }

  connectWorklet(shared) {
    if (this.closed) return;
    const options = {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
                     processorOptions: {}};
    if (this.memory) {
      const m = this.memory;
      this.control = new Int32Array(m.buffer, m.control, 8);
      this.capacity = m.capacity;
      options.processorOptions = {control: m.buffer, controlOffset: m.control, data: m.buffer,
                                  dataOffset: m.data, capacity: m.capacity, int16: true};
    } else if (shared) {
      this.control = new Int32Array(new SharedArrayBuffer(8 * 4));
      this.data = new Float32Array(new SharedArrayBuffer(this.capacity * 2 * 4));
      options.processorOptions = {control: this.control.buffer, controlOffset: 0,
                                  data: this.data.buffer, dataOffset: 0,
                                  capacity: this.capacity, int16: false};
    }
    this.node = new AudioWorkletNode(this.context, "orvo-ring", options);
    if (!shared) {
      this.node.port.onmessage = (e) => {
        const m = e.data;
        this.read = m.read;
        this.readFrame = m.frame;
        this.underruns = m.underruns;
        this.peak = m.peak;
      };
    }
    this.node.connect(this.context.destination);
    this.mode = this.memory ? "program" : shared ? "shared" : "messages";
  }

  // Without worklets: the same queue, played on the page's thread.
  connectScriptProcessor() {
    this.queue = [];
    this.offset = 0;
    this.node = this.context.createScriptProcessor(2048, 0, 2);
    this.node.onaudioprocess = (event) => {
      const left = event.outputBuffer.getChannelData(0);
      const right = event.outputBuffer.getChannelData(1);
      let got = 0;
      while (got < left.length && this.queue.length) {
        const block = this.queue[0];
        const n = Math.min(block.length / 2 - this.offset, left.length - got);
        for (let k = 0; k < n; ++k) {
          left[got + k] = block[2 * (this.offset + k)];
          right[got + k] = block[2 * (this.offset + k) + 1];
          this.peak = Math.max(this.peak, Math.abs(left[got + k]) * 32768,
                               Math.abs(right[got + k]) * 32768);
        }
        got += n;
        this.offset += n;
        if (this.offset * 2 >= block.length) {
          this.queue.shift();
          this.offset = 0;
        }
      }
      left.fill(0, got);
      right.fill(0, got);
      if (got > 0) this.started = true;
      if (this.started && got < left.length) this.underruns++;
      this.read = (this.read + got) | 0;
      this.readFrame = Math.round(event.playbackTime * this.rate);
    };
    this.node.connect(this.context.destination);
    this.mode = "script";
  }

  running() {
    return this.node !== null && !this.closed;
  }

  // The processor's reads and the audio frame they were made at, as last known.
  poll() {
    if (this.control) {
      this.read = Atomics.load(this.control, 1);
      this.readFrame = Atomics.load(this.control, 3);
      this.underruns = Atomics.load(this.control, 2);
      this.peak = Atomics.load(this.control, 4);
    }
  }

  // Frames heard since the last flush: the reads, moved on by the audio clock since the last
  // of them (at most a report's worth), never more than were written.
  played() {
    this.poll();
    const since = Math.round(this.context.currentTime * this.rate) - this.readFrame;
    const ahead = Math.min(Math.max(since, 0), this.control ? 128 : 1024);
    const heard = ((this.read - this.base) | 0) + ahead;
    return Math.max(0, Math.min(heard, this.writtenSoFar()));
  }

  // Frames written since the last flush (where the program writes them itself, its count).
  writtenSoFar() {
    return this.memory ? (Atomics.load(this.control, 0) - this.base) | 0 : this.written;
  }

  // Frames written but not yet read.
  buffered() {
    this.poll();
    return Math.max(0, this.writtenSoFar() - ((this.read - this.base) | 0));
  }

  // How many frames to write now so that about leadSeconds are queued ahead of the speakers.
  wanted(leadSeconds) {
    if (!this.running()) return 0;
    const lead = Math.min(Math.round(leadSeconds * this.rate), this.capacity - 128);
    return Math.max(0, lead - this.buffered());
  }

  // Queues `frames` interleaved 16-bit stereo frames (an Int16Array of at least 2 x frames).
  write(samples, frames) {
    if (!this.running() || frames <= 0) return;
    if (this.control) {
      let w = Atomics.load(this.control, 0);
      for (let k = 0; k < frames; ++k) {
        const at = 2 * ((w >>> 0) % this.capacity);
        this.data[at] = samples[2 * k] / 32768;
        this.data[at + 1] = samples[2 * k + 1] / 32768;
        w = (w + 1) | 0;
      }
      Atomics.store(this.control, 0, w);
    } else {
      const block = new Float32Array(2 * frames);
      for (let k = 0; k < 2 * frames; ++k) block[k] = samples[k] / 32768;
      if (this.queue) {
        this.queue.push(block);
      } else {
        this.node.port.postMessage({frames: block}, [block.buffer]);
      }
    }
    this.written += frames;
  }

  // Drops what is queued and starts counting afresh.
  flush() {
    if (!this.node) return;
    if (this.control) {
      // Only the reader may move the read count: skip what is queued by writing nothing more
      // until it has caught up, and count from its reads from here on.
      this.poll();
      this.base = (this.read + this.buffered()) | 0;
    } else if (this.queue) {
      this.queue = [];
      this.offset = 0;
      this.base = this.read;
      this.started = false;
    } else {
      this.node.port.postMessage({flush: true});
      this.base = (this.read + this.buffered()) | 0;
    }
    this.written = 0;
  }

  close() {
    this.closed = true;
    if (this.node) {
      if (this.node.port) this.node.port.postMessage({close: true});
      this.node.disconnect();
    }
  }
}

globalThis.OrvoAudioSink = OrvoAudioSink;
