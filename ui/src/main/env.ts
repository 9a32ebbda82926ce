// The platform of this web view and its texts, fixed for the life of the page.
import { currentPlatform } from '../bridge';
import { hasGestureHints, platformTexts } from '../platform';

export const platform = currentPlatform();
export const texts = platformTexts(platform);
export const gestureHints = hasGestureHints(platform);
