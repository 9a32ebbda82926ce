// The line icons by key, for tools, actions and families.
import {
  Archive,
  AudioLines,
  AudioWaveform,
  Camera,
  Captions,
  ClipboardList,
  Copy,
  CopyPlus,
  Crop,
  EighthNotes,
  EyeOff,
  FileImage,
  FileStack,
  FileText,
  Files,
  Film,
  FolderOpen,
  Frame,
  Gauge,
  Hash,
  Headphones,
  Highlighter,
  Image,
  Layers,
  LayoutGrid,
  Link,
  RotateCw,
  Scaling,
  Scissors,
  Shrink,
  SlidersHorizontal,
  SquareSplitHorizontal,
  Tag,
  VideoOff,
  VolumeX,
  Wand,
  type LucideIcon,
} from 'lucide-preact';

type IconComponent = LucideIcon;

// Lucide calls the music note "eighth-notes" since it renamed "music".
const BY_KEY: Record<string, IconComponent> = {
  compress: Shrink,
  metadata: Tag,
  tune: SlidersHorizontal,
  backdrop: Frame,
  cropPicture: Crop,
  redactPicture: EyeOff,
  resize: Scaling,
  rotate: RotateCw,
  imagesToPdf: FileImage,
  collage: LayoutGrid,
  markupPdf: Highlighter,
  page: FileText,
  caption: Captions,
  trimVideo: Scissors,
  cropVideo: Crop,
  speed: Gauge,
  join: Link,
  frames: Camera,
  splitVideo: SquareSplitHorizontal,
  redactVideo: VideoOff,
  normalize: AudioWaveform,
  visualize: AudioLines,
  trimAudio: Scissors,
  channels: Headphones,
  bleep: VolumeX,
  mergePdf: Files,
  pagesPdf: Layers,
  splitPdf: FileStack,
  reveal: FolderOpen,
  copyFiles: Copy,
  copyPaths: ClipboardList,
  duplicate: CopyPlus,
  checksum: Hash,
  zip: Archive,
  picture: Image,
  movie: Film,
  sound: EighthNotes,
};

export function iconFor(key: string): IconComponent {
  return BY_KEY[key] ?? Wand;
}

/** The icon of a tool, action or family key: 18 px with a 1.9 stroke unless told otherwise. */
export function KeyIcon({ name, size = 18, strokeWidth = 1.9 }: { name: string; size?: number; strokeWidth?: number }) {
  const Icon = iconFor(name);
  return <Icon size={size} strokeWidth={strokeWidth} aria-hidden="true" />;
}
