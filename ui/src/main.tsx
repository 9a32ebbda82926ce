// Mounts the view the window asked for with `?view=`: the wheel, the island, or the main window.
import { render } from 'preact';
import { installDragRegions } from './bridge';
import { IslandView } from './island/IslandView';
import { Frame } from './main/Frame';
import './style.css';
import { installTips } from './tips';
import { WheelView } from './wheel/WheelView';

const requested = new URLSearchParams(window.location.search).get('view');
document.documentElement.dataset.view = requested ?? 'main';

installTips();
const root = document.getElementById('app')!;
if (requested === 'wheel') {
  render(<WheelView />, root);
} else if (requested === 'island') {
  render(<IslandView />, root);
} else {
  installDragRegions();
  render(<Frame />, root);
}
