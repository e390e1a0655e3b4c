// Forecasts made up from the hour and the place, so each of the next days has suitable, risky
// and unsuitable flying hours at known times.
import { num, object, optNum } from "../input.ts";
import type { Registry } from "../rpc.ts";
import { HOUR, istanbulParts } from "../util.ts";

export const COMPANY = { name: "Şirket Konumu", address: "Kadıköy, İstanbul", lat: 40.9903, lng: 29.0275 };

export interface HourForecast {
  time: Date;
  temperature: number;
  windSpeed: number;
  windGust: number;
  visibility: number;
  precipitationIntensity: number;
  precipitationProbability: number;
  humidity: number;
  cloudCover: number;
  cloudBase: number | null;
  weatherCode: number;
}

const round1 = (x: number) => Math.round(x * 10) / 10;

function hourAt(time: Date, dayIndex: number, lat: number, lng: number): HourForecast {
  const hod = Math.floor(istanbulParts(time).minutes / 60);
  const wobble = Math.sin(time.getTime() / HOUR / 3.7 + lng) * 0.6;
  let temperature = 13 + 6 * Math.sin(((hod - 9) / 24) * 2 * Math.PI) - (lat - 41) * 0.8 + wobble;
  let windSpeed = 3.5 + 1.5 * Math.sin(hod / 4) + wobble;
  let visibility = 10 + wobble;
  let precipitationIntensity = 0;
  let precipitationProbability = 5 + Math.round(Math.abs(wobble) * 10);
  let cloudCover = 20 + Math.round(Math.abs(wobble) * 30);
  let cloudBase: number | null = hod % 5 === 0 ? null : 0.9 + Math.abs(wobble);
  let weatherCode = cloudCover < 25 ? 1000 : 1100;
  switch (dayIndex % 6) {
    case 0: // morning fog, evening chance of rain
      if (hod >= 5 && hod <= 7) {
        visibility = 0.8;
        weatherCode = 2000;
        cloudBase = 0.1;
      }
      if (hod === 8) {
        visibility = 2.4;
        weatherCode = 2100;
      }
      if (hod >= 19 && hod <= 22) {
        precipitationProbability = 45;
        cloudCover = 80;
        weatherCode = 1001;
      }
      break;
    case 1: // low cloud base in the morning, gusty afternoon
      if (hod >= 6 && hod <= 9) {
        cloudBase = 0.13;
        cloudCover = 70;
        weatherCode = 1001;
      }
      if (hod >= 13 && hod <= 16) {
        windSpeed = 8.6;
        cloudCover = 55;
        weatherCode = 1101;
      }
      break;
    case 2: // storm all day
      windSpeed = 11.5 + wobble;
      weatherCode = hod >= 15 && hod <= 18 ? 8000 : 1102;
      cloudCover = 90;
      break;
    case 3: // rain around noon
      if (hod >= 10 && hod <= 15) {
        precipitationIntensity = 1.4;
        precipitationProbability = 85;
        cloudCover = 100;
        weatherCode = 4001;
      } else if (hod >= 8 && hod <= 17) {
        precipitationProbability = 35;
        weatherCode = 4200;
      }
      break;
    case 4: // clear and calm all day
      windSpeed = Math.min(windSpeed, 4);
      cloudCover = 10;
      weatherCode = 1000;
      break;
    case 5: // frost until mid-morning
      if (hod <= 9) {
        temperature -= 14;
        weatherCode = 5100;
      }
      break;
  }
  const windGust = windSpeed * 1.35;
  return {
    time,
    temperature: round1(temperature),
    windSpeed: round1(Math.max(0.2, windSpeed)),
    windGust: round1(Math.max(0.3, windGust)),
    visibility: round1(visibility),
    precipitationIntensity: round1(precipitationIntensity),
    precipitationProbability,
    humidity: Math.round(55 + 20 * Math.cos((hod / 24) * 2 * Math.PI)),
    cloudCover: Math.min(100, cloudCover),
    cloudBase: cloudBase === null ? null : round1(cloudBase * 100) / 100,
    weatherCode,
  };
}

export function forecast(now: Date, lat: number, lng: number, hours: number): HourForecast[] {
  const start = Math.floor(now.getTime() / HOUR) * HOUR;
  const today = istanbulParts(now).dateKey;
  const out: HourForecast[] = [];
  for (let i = 0; i < hours; i++) {
    const time = new Date(start + i * HOUR);
    const dayIndex = Math.round((Date.parse(istanbulParts(time).dateKey) - Date.parse(today)) / (24 * HOUR));
    out.push(hourAt(time, dayIndex, lat, lng));
  }
  return out;
}

export const procedures: Registry = {
  "weather.companyCurrent": {
    handler: (_i, { now }) => {
      const h = forecast(now, COMPANY.lat, COMPANY.lng, 1)[0]!;
      return {
        location: COMPANY,
        current: { time: h.time, temperature: h.temperature, weatherCode: h.weatherCode, windSpeed: h.windSpeed, humidity: h.humidity, cloudCover: h.cloudCover },
        temperature: h.temperature,
        weatherCode: h.weatherCode,
      };
    },
  },

  "weather.forecast": {
    handler: (input, { now }) => {
      const o = object(input);
      const lat = num(o, "lat", { min: -90, max: 90 });
      const lng = num(o, "lng", { min: -180, max: 180 });
      const hours = optNum(o, "hours", 120, { min: 1, max: 168, int: true });
      return { location: { lat, lng }, hours: forecast(now, lat, lng, hours) };
    },
  },
};
